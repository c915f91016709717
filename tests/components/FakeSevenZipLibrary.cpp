// Stand-ins for a broken archive library: built once exporting nothing of
// the archive interface, and once (VYO_FAKE_CREATE_OBJECT) with only
// CreateObject.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int VyoFakeLibraryMarker()
{
    return 7;
}

#ifdef VYO_FAKE_CREATE_OBJECT
__attribute__((visibility("default"))) std::int32_t CreateObject(const void *, const void *, void **object)
{
    *object = nullptr;
    return static_cast<std::int32_t>(0x80004001u);
}
#endif
}
