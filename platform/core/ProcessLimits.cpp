// The descriptor limit and the allocator's arenas, set at start (ProcessLimits.h).
#include "platform/core/ProcessLimits.h"

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>

namespace {

// The kernel's ceiling for RLIMIT_NOFILE (fs.nr_open), or 0 when it cannot be read.
rlim_t SystemDescriptorCeiling() {
    std::ifstream file("/proc/sys/fs/nr_open");
    unsigned long long ceiling = 0;
    if (!(file >> ceiling))
        return 0;
    return static_cast<rlim_t>(ceiling);
}

} // namespace

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0 || limit.rlim_max != RLIM_INFINITY)
        return;
    const rlim_t ceiling = SystemDescriptorCeiling();
    if (ceiling > limit.rlim_cur) {
        raised.rlim_cur = ceiling;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
}

void LimitMemoryArenas() {
    constexpr int kArenas = 4;
    mallopt(M_ARENA_MAX, kArenas);
}
