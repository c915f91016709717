#pragma once

#include "releases/Releases.h"

#include <QString>

#include <optional>

class QListWidget;

namespace vyo {

// The narrow lists of REX and EDU releases.

// Makes `list` show every name within its width: a name too long for it is
// shortened in the middle ("Veyra…2.1") instead of running past the edge,
// and no horizontal scroll bar appears. Call once, after creating the list.
void SetUpReleaseList(QListWidget *list);

// Fills `list` with the names of `releases` in order (nothing when absent),
// each item's text exactly the release name and its tooltip the whole name,
// and marks `installed` (MarkInstalledRelease).
void ShowReleaseList(QListWidget *list, const std::optional<ReleaseList> &releases, const QString &installed);

// Marks the item whose name is the recorded `installed` version (bold, with
// a check mark in front), and unmarks every other. Of several items with
// that name the last is marked: the one an update by that name installs.
// The item texts stay as they are.
void MarkInstalledRelease(QListWidget *list, const QString &installed);

} // namespace vyo
