/*
 * Blocks the calling thread while polling; the condition is tested before the deadline, so at
 * least once.
 */
#include "WaitUntil.h"

#include <QDeadlineTimer>
#include <QThread>

namespace vyo::test {

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace vyo::test
