#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The version a Windows program (a PE file) declares of itself: the file
// version of the fixed part of its own version resource (RT_VERSION,
// VS_VERSION_INFO), found through the program's resource table. Resources
// of other types are never read, so a program that embeds another one
// (a library kept as raw data, with its own version resource) still says
// its own version.

namespace vyo {

struct PeVersionResource
{
    // The bytes are a PE file: an MZ header that leads to "PE\0\0".
    bool isProgram = false;
    // The file version ("1.0.1.0") of every version resource the program
    // has, when there is at least one and all agree.
    std::optional<QString> version;
    // Two version resources (languages) give different file versions.
    bool conflict = false;
};

// Reads `program`, a whole file's bytes, bounds-checked throughout: bytes
// that are no PE file, or a PE file whose tables point outside it, give
// isProgram false or no version.
PeVersionResource ReadPeVersionResource(QByteArrayView program);

} // namespace vyo
