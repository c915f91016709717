#pragma once

#include <QLatin1String>
#include <QStringList>

namespace vyo::test {

// `list` `times` times over.
inline QStringList Repeated(const QStringList &list, int times)
{
    QStringList all;
    for (int i = 0; i < times; ++i)
        all += list;
    return all;
}

// The counts a download window showed: without the countdown of a wait for a
// retry, which the window's ticks catch or not, and without the repeats that
// such a wait leaves.
inline QStringList Counts(const QStringList &statuses)
{
    QStringList counts;
    for (const QString &text : statuses) {
        if (text.startsWith(QLatin1String("Connection lost, retrying in ")))
            continue;
        if (counts.isEmpty() || counts.last() != text)
            counts.append(text);
    }
    return counts;
}

} // namespace vyo::test
