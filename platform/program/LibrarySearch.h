#pragma once

namespace vyo {

// Windows: libraries this process loads at run time by name (a delayed
// import, a library Qt or the system loads for it) are looked for in the
// system folder only, never in the program's folder or the current one,
// where the game's and DXVK's libraries may lie (SetDefaultDllDirectories
// with LOAD_LIBRARY_SEARCH_SYSTEM32). Libraries loaded by their full path,
// as the runtime folder's 7z.dll is, load as before. Called first thing at
// start. Linux: nothing to do (the loader never looks in the program's
// folder). False when the system refused; the caller logs it.
bool RestrictLibrarySearchToSystem();

} // namespace vyo
