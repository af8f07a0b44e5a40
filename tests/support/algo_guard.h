// A readable page followed by one that is not: bytes placed at the very end
// of the first page show any read past them as a crash, with or without a
// memory checker.
#ifndef TOV_TEST_ALGO_GUARD_H
#define TOV_TEST_ALGO_GUARD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class GuardedPage
{
  public:
    GuardedPage()
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_ = info.dwPageSize;
        base_ = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (base_ != nullptr && !VirtualProtect(base_ + size_, size_, PAGE_NOACCESS, &old))
            base_ = nullptr;
#else
        size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *p =
            mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        if (base_ != nullptr && mprotect(base_ + size_, size_, PROT_NONE) != 0)
            base_ = nullptr;
#endif
    }
    ~GuardedPage()
    {
        if (base_ == nullptr)
            return;
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, 2 * size_);
#endif
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    bool ok() const
    {
        return base_ != nullptr;
    }

    // Places length bytes so that the last of them is the last readable
    // byte, after `gap` bytes of slack; returns their address.
    char *PlaceAtEnd(const void *bytes, size_t length, size_t gap = 0)
    {
        uint8_t *at = base_ + size_ - gap - length;
        std::memcpy(at, bytes, length);
        return reinterpret_cast<char *>(at);
    }
    // A zero-terminated text whose terminator is the last readable byte.
    char *PlaceText(const char *text, size_t gap = 0)
    {
        return PlaceAtEnd(text, std::strlen(text) + 1, gap);
    }
    // Room for n bytes ending at the last readable byte.
    char *Room(size_t n, size_t gap = 0)
    {
        return reinterpret_cast<char *>(base_ + size_ - gap - n);
    }

  private:
    uint8_t *base_ = nullptr;
    size_t size_ = 0;
};

#endif
