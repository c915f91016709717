#pragma once

namespace vyo {

// "Ask the application to terminate". Qt's quit() does nothing before the
// event loop runs, so start-up, the download window and main() consult this
// flag as well. Only the GUI thread sets or clears it.
void RequestTerminate();
bool TerminateRequested();

// Clears the request; for tests that run several start-ups in one process.
void ResetTerminateRequest();

} // namespace vyo
