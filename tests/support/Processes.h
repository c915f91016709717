#pragma once

// Other programs as tests see them from outside: whether one still runs,
// ending one, and the text it wrote or logged.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vyo::test {

// Whether the process `pid` still runs. On Linux a child of this process
// that has ended is reaped here (a launcher started by a swap in this
// process outlives the code that started it), and one that another process
// has not reaped yet counts as ended.
bool ProcessAlive(qint64 pid);

// Ends the process `pid` at once and waits (up to 30 s, a failure past
// that) until it has ended. A process already gone counts as ended.
void EndProcess(qint64 pid);

// What a program wrote, with Windows' "\r\n" line ends as "\n".
QString TextOutput(const QByteArray &bytes);

// The lines of the text file `path` (a log), empty ones left out.
QStringList LogLines(const QString &path);

// How many of `lines` contain `text`.
qsizetype CountContaining(const QStringList &lines, const QString &text);

// The index of the first line from `from` on containing `text`, or -1.
qsizetype IndexContaining(const QStringList &lines, const QString &text, qsizetype from = 0);

} // namespace vyo::test
