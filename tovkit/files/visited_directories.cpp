/*
 * visited_directories.cpp - the identities of the directories a walk has
 * listed.  The set's block comes from tov_AllocMemory: inside the library a
 * direct call, in vorpcheck-cli an import.
 */
#include "tovkit/files/visited_directories.h"

#include "tovkit.h"
#include "tovkit/core/scope_exit.h"

namespace tov
{
namespace
{

constexpr uint32_t FirstShift = 32 - 8; /* 256 slots */
/* The largest table whose block size fits 32 bits. */
constexpr uint32_t LargestShift = 32 - 28;
static_assert((uint64_t{1} << (32 - LargestShift)) * sizeof(DirectoryId) < 0xFFFFFFFFu - 23);

[[nodiscard]] bool HasIndex(const DirectoryId &id)
{
    return (id.indexLow | id.indexHigh) != 0;
}

/* The slot that holds id, or the free slot where it belongs; the table is
 * never full, so the probe ends.  Fibonacci hashing: the top bits of the
 * product spread neighbouring file indexes over the table. */
[[nodiscard]] DirectoryId *FindSlot(const VisitedDirectories &set, const DirectoryId &id)
{
    const uint32_t key = id.indexLow ^ id.indexHigh ^ id.volume;
    for (uint32_t i = key * 0x9E3779B1u >> set.shift;; i = (i + 1) & (set.capacity - 1)) {
        DirectoryId &slot = set.slots[i];
        if (!HasIndex(slot) || (slot.indexLow == id.indexLow && slot.indexHigh == id.indexHigh &&
                                slot.volume == id.volume))
            return &slot;
    }
}

[[nodiscard]] bool Grow(VisitedDirectories &set)
{
    const uint32_t shift = set.capacity == 0 ? FirstShift : set.shift - 1;
    if (shift < LargestShift)
        return false;
    const uint32_t capacity = 1u << (32 - shift);
    const auto slots = static_cast<DirectoryId *>(tov_AllocMemory(capacity * sizeof(DirectoryId)));
    if (slots == nullptr)
        return false;
    const VisitedDirectories grown{slots, capacity, shift, set.count};
    for (uint32_t i = 0; i < set.capacity; i++)
        if (HasIndex(set.slots[i]))
            *FindSlot(grown, set.slots[i]) = set.slots[i];
    if (set.slots != nullptr)
        tov_FreeMemory(set.slots);
    set = grown;
    return true;
}

} // namespace

bool ReadDirectoryId(const char *path, DirectoryId *id)
{
    const HANDLE directory =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return false;
    ScopeExit closeDirectory{[&] { CloseHandle(directory); }};
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(directory, &information))
        return false;
    *id = {information.nFileIndexLow, information.nFileIndexHigh, information.dwVolumeSerialNumber};
    return HasIndex(*id) && id->volume != 0;
}

bool FirstVisit(VisitedDirectories &set, const DirectoryId &id)
{
    if (!HasIndex(id) || id.volume == 0)
        return true;
    if (set.capacity != 0 && HasIndex(*FindSlot(set, id)))
        return false;
    if ((set.count + 1) * 2 > set.capacity && !Grow(set) && set.count + 2 > set.capacity)
        return true;
    *FindSlot(set, id) = id;
    set.count++;
    return true;
}

bool EnterDirectory(VisitedDirectories &set, const char *path, DWORD attributes)
{
    DirectoryId id;
    if (ReadDirectoryId(path, &id))
        return FirstVisit(set, id);
    return (attributes & ReparsePointAttribute) == 0;
}

void ReleaseVisitedDirectories(VisitedDirectories &set)
{
    if (set.slots != nullptr)
        tov_FreeMemory(set.slots);
    set = VisitedDirectories{};
}

} // namespace tov
