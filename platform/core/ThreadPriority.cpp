// Thread priority (see ThreadPriority.h). On Linux the nice value belongs to a
// thread, named by its own thread id.
#include "platform/core/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void LowerThisThreadsPriority() {
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, self, 19);
}
