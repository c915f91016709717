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
// cancel). The file is never deleted here: after a failure it holds what
// arrived before it. Every write, the last flush and the close are checked:
// a failure raises "Unable to write "<path>": <the system's reason>".
// Before the first byte of an answer with a known size is stored, the disk
// of `path` must have that many bytes free (for a continued file, what is
// still missing); else the download fails with "Not enough free space on
// <place>: <needed> needed, <available> available." (RequireFreeSpace),
// writing nothing.
//
// A failure that is likely to pass (see HttpClient::failureIsTransient) is
// tried again up to RetryLimit (3) times, after about 1, 4 and 15 s (with
// jitter; a Retry-After of up to 60 s is waited for instead, a longer one
// is not retried). Meanwhile the window shows "Connection lost, retrying in
// N s (attempt k of 3)"; a cancel ends the wait at once. A retry continues
// the file with a range request when the answer carried a validator, else
// it starts over. Tests shorten the waits with VYO_RETRY_TIME_SCALE (a
// factor, e.g. 0.01).
//
// With `digest`, every byte stored in the file is also added to it as it is
// written, so a caller that verifies the file need not read it again; on
// return it has seen exactly the bytes the file holds.
void DownloadFile(const QString &caption, const QString &url, const QString &path,
                  QCryptographicHash *digest = nullptr);

// DownloadFile that keeps an interrupted download for later. Beside `path`
// lies its record (PartialRecordPathFor): while the download runs, and
// after it failed or was cancelled, it names the address, the answer's
// validator and the whole size. When the record names `url` and the file is
// a regular file not longer than that size, the download continues it:
// "Range" with "If-Range"; only a 206 whose Content-Range starts at the
// file's size and names the recorded size continues the file; a 200 starts
// it over; a 416 or any other Content-Range discards it and starts over.
// The digest is fed the bytes already in the file first, so it covers the
// whole file. An answer without a validator (strong ETag or Last-Modified)
// leaves no record. A download that completes keeps its record, now naming
// the whole size; a later call for the same address whose file has exactly
// that size fetches nothing (with `digest`, the file is added to it). The
// caller removes the file and its record once it has used the file.
void DownloadFileResumable(const QString &caption, const QString &url, const QString &path,
                           QCryptographicHash *digest = nullptr);

// The total size announced by the first "Content-Length" line (name in any
// letter case) of `headerLines`: its value with leading blanks skipped, read
// as a 64-bit decimal number. 0 (unknown) when the line is missing, the
// value malformed, negative or out of range.
qint64 AnnouncedContentLength(const QList<QByteArray> &headerLines);

// The factor applied to the waits before retries:
// NetworkSettings::RetryTimeScale when above 0 and at most 1, else 1.
double RetryTimeScale();

} // namespace vyo
