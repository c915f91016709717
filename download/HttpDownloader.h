#pragma once

// DownloadFile fetches one URL into one file on a worker thread while the
// download window in use (DownloadWindowInUse) shows the progress and lets
// the player cancel. Runs on the GUI thread.

#include <QByteArray>
#include <QList>
#include <QString>

class QCryptographicHash;

namespace vyo {

// Fetches `url` (request profile of HttpClient) into the file `path`, shown
// by the download window under the title `caption`. The file is created, or
// truncated, before anything goes on the network ("Unable to create file
// "<path>": <reason>" when that fails, with no window). Returns once the
// transfer has ended and the window is done; a failed or cancelled transfer
// raises vyo::Error with its text ("Download terminated by user" for a
// cancel). The file is closed on every path and never deleted here: after a
// failure it holds what arrived before it.
//
// With `digest`, every byte stored in the file is also added to it as it is
// written, so a caller that verifies the file need not read it again; on
// return it has seen exactly the bytes the file holds.
void DownloadFile(const QString &caption, const QString &url, const QString &path,
                  QCryptographicHash *digest = nullptr);

// The total size announced by the first "Content-Length" line (name in any
// letter case) of `headerLines`: its value with leading blanks skipped, read
// as a 64-bit decimal number. 0 (unknown) when the line is missing, the
// value malformed, negative or out of range.
qint64 AnnouncedContentLength(const QList<QByteArray> &headerLines);

} // namespace vyo
