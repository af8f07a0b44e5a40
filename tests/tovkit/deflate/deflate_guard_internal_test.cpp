// DecodeDeflate never reads past the input's last byte nor writes past the
// output's: both are placed to end where an inaccessible page begins.
#include <gtest/gtest.h>

#include <cstring>

#include "fast_loop_env.h"
#include "support/deflate_fixtures.h"
#include "tovkit/internal.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include "support/deflate_oracle.h"
#endif

namespace
{

using deflate_test::Bytes;

// size bytes that end exactly where an inaccessible page starts.
class Guarded
{
  public:
    explicit Guarded(size_t size)
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
        readable_ = (size + page_ - 1) / page_ * page_;
#ifdef _WIN32
        base_ = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, readable_ + page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        ok_ = base_ && VirtualProtect(base_ + readable_, page_, PAGE_NOACCESS, &old);
#else
        void *p = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        ok_ = base_ && mprotect(base_ + readable_, page_, PROT_NONE) == 0;
#endif
        data_ = base_ + readable_ - size;
    }
    ~Guarded()
    {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, readable_ + page_);
#endif
    }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
    bool ok() const
    {
        return ok_;
    }
    uint8_t *data()
    {
        return data_;
    }

  private:
    size_t page_ = 0, readable_ = 0;
    uint8_t *base_ = nullptr, *data_ = nullptr;
    bool ok_ = false;
};

// Decodes the first length bytes of stream, both ends guarded.
int32_t DecodeGuarded(const Bytes &stream, size_t length, size_t capacity,
                      Bytes *produced = nullptr)
{
    Guarded in(length), out(capacity);
    EXPECT_TRUE(in.ok() && out.ok());
    if (length > 0)
        std::memcpy(in.data(), stream.data(), length);
    int32_t result = tov::DecodeDeflate({in.data(), static_cast<uint32_t>(length)},
                                        {out.data(), static_cast<uint32_t>(capacity)});
    if (produced && result >= 0)
        produced->assign(out.data(), out.data() + result);
    return result;
}

void ExpectGuardedEverywhere(const Bytes &stream, const Bytes &expected, const std::string &what)
{
    Bytes produced;
    ASSERT_EQ(DecodeGuarded(stream, stream.size(), expected.size(), &produced),
              static_cast<int32_t>(expected.size()))
        << what;
    EXPECT_TRUE(produced == expected) << what;
    // Too little room, by one byte and by more.
    for (size_t shortBy : {size_t{1}, size_t{7}, size_t{300}, expected.size()})
        if (shortBy <= expected.size()) {
            EXPECT_EQ(DecodeGuarded(stream, stream.size(), expected.size() - shortBy), -2)
                << what << " short by " << shortBy;
        }
    // Cut short anywhere, with room to spare and with exactly the room.
    size_t step = 1 + stream.size() / 300;
    for (size_t cut = 0; cut < stream.size(); cut += step) {
        EXPECT_EQ(DecodeGuarded(stream, cut, expected.size() + 500), -2) << what << " cut " << cut;
        EXPECT_EQ(DecodeGuarded(stream, cut, expected.size()), -2) << what << " cut " << cut;
    }
}

TEST(DecodeDeflateGuarded, HandMadeStreams)
{
    const struct {
        const char *what, *hex, *text;
    } cases[] = {
        {"fixed 'a', match 10/1", "4B440000", "aaaaaaaaaaa"},
        {"stored 'hello'", "010500FAFF68656C6C6F", "hello"},
        {"stored 'xy', fixed 'b'", "000200FDFF78794B0200", "xyb"},
        {"dynamic 'abc', match 3/2", "15E1B5B56DDBB66DDBDA9A52F6DF879C738C982D", "abcbcb"},
    };
    for (const auto &c : cases) {
        Bytes text(c.text, c.text + std::strlen(c.text));
        ExpectGuardedEverywhere(deflate_test::FromHex(c.hex), text, c.what);
    }
    EXPECT_EQ(DecodeGuarded({}, 0, 0), -2);
    EXPECT_EQ(DecodeGuarded(deflate_test::FromHex("0300"), 2, 0), 0);
}

TEST(DecodeDeflateGuarded, MediumStream)
{
    Bytes stream = deflate_test::MediumStream();
    Bytes expected(10000);
    int32_t length = tov::DecodeDeflate({stream.data(), static_cast<uint32_t>(stream.size())},
                                        {expected.data(), static_cast<uint32_t>(expected.size())});
    ASSERT_EQ(length, deflate_test::MediumLength);
    expected.resize(static_cast<size_t>(length));
    ExpectGuardedEverywhere(stream, expected, "medium");
}

#ifndef _WIN32
TEST(DecodeDeflateGuarded, ZlibStreams)
{
    for (const auto &sample : deflate_test::Samples(60000))
        for (int level : {0, 1, 9})
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE})
                ExpectGuardedEverywhere(deflate_test::ZlibCompress(sample.data, level, strategy),
                                        sample.data,
                                        sample.name + " level " + std::to_string(level));
}
#endif

} // namespace
