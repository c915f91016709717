#include "CurlLibrary.h"

namespace vyo::curl {

// Linked into the program (statically): nothing to load.
void EnsureLibraryLoaded() {}

} // namespace vyo::curl
