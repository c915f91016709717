#pragma once

#include <QString>

namespace vyo {

// Copies every file of `source` and of its sub-folders to the same relative
// place under `target`, creating missing folders and replacing files of the
// same name, read-only ones too (ReadOnlyMark.h); file times are not carried
// over. A file or folder that cannot be copied is skipped and the rest are
// still copied. Links to files are copied as the file they point to; links
// to folders are not followed.
//
// A file whose copy fails because another program holds it is tried again
// as RetryWhileInUse does (FileInUse.h); when it is still held, `inUse`
// (when given and still empty) is set to its path.
//
// Returns true when everything was copied; false when `source` is not an
// existing folder (then nothing is copied) or anything failed.
bool CopyTree(const QString &source, const QString &target, QString *inUse = nullptr);

} // namespace vyo
