#pragma once

// Where libcurl's functions come from. Internal to download/.
//
// Windows: libcurl is linked into the program. Linux: the program does not
// link libcurl; the first call of any curl_* function loads the system's
// libcurl (and with it OpenSSL and the two dozen libraries it brings, none of
// which the window needs), so a start-up loads them on the thread of its first
// request, the connectivity probe's, while the window is built on its own.
// CurlLibrary.Linux.cpp defines each curl_* function the download layer calls
// as a forwarder to the loaded library.

#include <QString>

namespace vyo::curl {

// Makes libcurl's functions callable, loading libcurl on the first call on
// Linux (safe from any thread; later calls cost one check). Raises
// vyo::Error with the player's message when the library cannot be loaded or
// lacks a function the launcher calls; a later call tries again.
void EnsureLibraryLoaded();

#ifndef _WIN32
// The file loaded: libcurl's soname, found by the system's library search.
inline constexpr char LibraryFile[] = "libcurl.so.4";

// Loads `file` as EnsureLibraryLoaded() loads libcurl, checks that it has
// every function the launcher calls, and lets it go again: raises the same
// vyo::Error when it cannot. The process keeps using the library it has.
void CheckLibrary(const QString &file);
#endif

} // namespace vyo::curl
