#pragma once

#include <QString>

namespace vyo {

// For start-up, before anything is downloaded: removes from the download
// folder what earlier runs left there and no download will continue
// (PruneDownloadFolder). Partial data is kept only while it is younger than
// 30 days and its address is still wanted, which is when a download of this
// or a later start may ask for it:
//   - the base archive's address, while the game folder `rtwDir` has no
//     base installation, and
//   - the address of any asset of any release in the cached REX, EDU and
//     DXVK listings (the player may install any listed version; a release
//     that has left its listing is not offered any more).
// The cached listings are the ones the interrupted download was chosen
// from: a listing is cached before any of its assets is downloaded, so the
// partial data a download of this start will continue is always wanted.
// Returns how many files went.
int PruneDownloads(const QString &rtwDir);

} // namespace vyo
