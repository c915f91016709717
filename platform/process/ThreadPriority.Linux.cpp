// Linux gives each thread its own nice value: PRIO_PROCESS with a thread
// id sets that thread's alone.
#include "ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vyo {

bool LowerCurrentThreadPriority() noexcept
{
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, thread, 10) == 0;
}

} // namespace vyo
