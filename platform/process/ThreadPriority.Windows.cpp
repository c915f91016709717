/*
 * Sets the calling thread one step below normal; GetCurrentThread() yields a pseudo handle that
 * needs no closing.
 */
#include "ThreadPriority.h"

#include <windows.h>

namespace vyo {

bool LowerCurrentThreadPriority() noexcept
{
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}

} // namespace vyo
