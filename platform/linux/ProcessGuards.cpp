/*
 * Hardens the calling process: PR_SET_DUMPABLE 0 stops core dumps and attaching by others, and
 * RLIMIT_DATA caps data memory.
 */
#include "platform/ProcessGuards.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

void ForbidMemoryInspection()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void LimitDataMemory(std::size_t bytes)
{
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_DATA, &limit);
}

} // namespace platform
