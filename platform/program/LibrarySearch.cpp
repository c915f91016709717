#include "LibrarySearch.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vyo {

bool RestrictLibrarySearchToSystem()
{
#ifdef Q_OS_WIN
    // The current folder leaves the search too (it is the player's shell's).
    SetDllDirectoryW(L"");
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
#else
    return true;
#endif
}

} // namespace vyo
