#pragma once

#include <QString>

namespace vyo {

// The program's file version ("1.0.0.0"), compiled in from the project version.
QString FileVersion();

// Test seam for the test builds of the launcher that play two published
// versions of it: the file version FileVersion() gives from now on. Empty
// text restores the compiled-in one. The shipped program never calls it.
void OverrideFileVersionForTesting(const QString &version);

// The caption suffix the main window shows: the file version without its last
// "." part (nothing when it has no "."), e.g. "1.0.0" for "1.0.0.0".
QString VersionForCaption(const QString &fileVersion);

} // namespace vyo
