/* system.cpp - the processor count, the page size and the tick count, natively. */
#include "system.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

void GetSystemInfo(LPSYSTEM_INFO info)
{
    cpu_set_t set;
    long count = 0;

    *info = SYSTEM_INFO{};
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = count > 0 ? static_cast<DWORD>(count) : 1;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->dwAllocationGranularity = 65536;
}

DWORD GetTickCount()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}
