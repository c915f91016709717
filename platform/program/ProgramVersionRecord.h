#pragma once

// The version record every program of this project carries: the line
// "veyra-launcher-file-version: a.b.c.d" in its bytes, which an update is
// checked against before it runs (ReadProgramVersion, ProgramVersion.h).
// No other header is needed, so that the smallest test program has one too.

// Puts the version record of `version` (a string literal, "1.0.1.0") into
// the program; written once, at namespace scope of the file with main().
// A static object reads it at start, so that a linker that drops what
// nothing refers to (--gc-sections) keeps it.
#define VYO_PROGRAM_VERSION_RECORD(version)                                                                            \
    extern "C" {                                                                                                       \
    extern const char vyoProgramVersionRecord[];                                                                       \
    [[gnu::used]] const char vyoProgramVersionRecord[] = "veyra-launcher-file-version: " version "\n";                 \
    }                                                                                                                  \
    namespace {                                                                                                        \
    [[maybe_unused]] const struct VyoKeepProgramVersionRecord                                                          \
    {                                                                                                                  \
        VyoKeepProgramVersionRecord()                                                                                  \
        {                                                                                                              \
            const volatile char *record = vyoProgramVersionRecord;                                                     \
            (void)*record;                                                                                             \
        }                                                                                                              \
    } vyoKeepProgramVersionRecord;                                                                                     \
    }
