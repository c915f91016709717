/*
 * Pairs Qt's quit() with an atomic flag that keeps the request until it is reset.
 */
#include "Terminate.h"

#include <QCoreApplication>

#include <atomic>

namespace vyo {

namespace {
std::atomic<bool> terminateRequested{false};
}

void RequestTerminate()
{
    // Set before quit(), so whatever runs once the event loop ends already finds it.
    terminateRequested = true;
    QCoreApplication::quit();
}

bool TerminateRequested()
{
    return terminateRequested;
}

void ResetTerminateRequest()
{
    terminateRequested = false;
}

} // namespace vyo
