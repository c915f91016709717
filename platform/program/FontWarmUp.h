#pragma once

namespace vyo {

// Loads the system's font configuration ahead of the first text. On Linux,
// fontconfig reads its configuration files and font caches the first time
// anything asks (about 10 ms, whichever thread asks first), and Qt asks when
// the first widget lays out text; a second thread that starts this before
// QApplication exists takes that wait off the window's path. Safe to call
// from any thread: fontconfig's loading is thread-safe, and a configuration
// loaded twice keeps one. Windows has nothing to load (does nothing).
void WarmUpFontConfiguration();

} // namespace vyo
