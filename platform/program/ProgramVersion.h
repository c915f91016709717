#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The version a program file says it is, read from its bytes without
// starting it: what the launcher checks of an update it unpacked before it
// runs it.
//
// A Windows program says it in its own version resource (VS_VERSION_INFO,
// the file version of its fixed part), found through its resource table
// (PeVersionResource.h). Every program of this project also
// carries a version record, the line "veyra-launcher-file-version: a.b.c.d"
// in its bytes (VYO_PROGRAM_VERSION_RECORD in its main file), which is what
// a Linux program has in place of the resource (ProgramVersionRecord.h).

namespace vyo {

// The file version of the program whose bytes are `program`: its version
// resource's when it has one, else its version record's ("1.0.1.0").
// Nothing when it has neither, or two that differ.
std::optional<QString> ProgramVersionOf(const QByteArray &program);

// The same of the program file at `path`. Raises vyo::Error "Unable to read
// "<path>": <reason>" when it cannot be read.
std::optional<QString> ReadProgramVersion(const QString &path);

} // namespace vyo
