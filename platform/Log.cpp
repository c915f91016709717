#include "Log.h"

#include "PathJoin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <utility>

namespace vyo::log {

// Every failure to write, rename or remove a log file below is ignored on
// purpose: the log only helps to understand what happened, so a full disk, a
// read-only home or a file held open by a viewer must never stop the launcher
// or change what it does. This is the one place where the launcher drops a
// failure without telling anyone.

namespace {

QMutex mutex;
QString currentFile; // guarded by `mutex`

QString RotatedName(const QString &file, int index)
{
    return file + u'.' + QString::number(index);
}

// "<file>" becomes "<file>.1", each "<file>.<n>" becomes "<file>.<n+1>", and
// the oldest is dropped. Removal comes first because a rename never replaces
// an existing file on Windows.
void Rotate(const QString &file)
{
    QFile::remove(RotatedName(file, KeptLogFiles));
    for (int index = KeptLogFiles - 1; index >= 1; --index)
        QFile::rename(RotatedName(file, index), RotatedName(file, index + 1));
    QFile::rename(file, RotatedName(file, 1));
}

void Append(const QString &file, const QByteArray &lines)
{
    const qint64 size = QFileInfo(file).size();
    if (size > 0 && size + lines.size() > MaxLogBytes)
        Rotate(file);
    QFile out(file);
    const bool created = !out.exists();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (created)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(lines);
    out.close();
}

QByteArray Format(const char *level, const QString &text)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QString body = text;
    body.remove(u'\r');
    if (body.endsWith(u'\n'))
        body.chop(1);
    body.replace(u'\n', QStringLiteral("\n    "));
    return (stamp + u' ' + QLatin1String(level) + u' ' + body + u'\n').toUtf8();
}

// The lines this thread holds back, if a HeldLines of its own lives.
thread_local std::vector<HeldLine> *heldLines = nullptr;

const char *LevelText(HeldLine::Level level)
{
    switch (level) {
    case HeldLine::Level::Info:
        return "INFO ";
    case HeldLine::Level::Warning:
        return "WARN ";
    case HeldLine::Level::Error:
        return "ERROR";
    }
    return "INFO ";
}

void Write(const char *level, const QString &text)
{
    QMutexLocker lock(&mutex);
    if (currentFile.isEmpty())
        return;
    Append(currentFile, Format(level, text));
}

} // namespace

void Info(const QString &text)
{
    if (heldLines)
        heldLines->push_back({HeldLine::Level::Info, text});
    else
        Write(LevelText(HeldLine::Level::Info), text);
}

void Warning(const QString &text)
{
    if (heldLines)
        heldLines->push_back({HeldLine::Level::Warning, text});
    else
        Write(LevelText(HeldLine::Level::Warning), text);
}

void Error(const QString &text)
{
    if (heldLines)
        heldLines->push_back({HeldLine::Level::Error, text});
    else
        Write(LevelText(HeldLine::Level::Error), text);
}

HeldLines::HeldLines()
    : previous_(heldLines)
{
    heldLines = &lines_;
}

HeldLines::~HeldLines()
{
    heldLines = previous_;
}

std::vector<HeldLine> HeldLines::take()
{
    return std::exchange(lines_, {});
}

void WriteHeld(const std::vector<HeldLine> &lines)
{
    for (const HeldLine &line : lines) {
        switch (line.level) {
        case HeldLine::Level::Info:
            Info(line.text);
            break;
        case HeldLine::Level::Warning:
            Warning(line.text);
            break;
        case HeldLine::Level::Error:
            Error(line.text);
            break;
        }
    }
}

QString CurrentFile()
{
    QMutexLocker lock(&mutex);
    return currentFile;
}

QString DefaultFile(const QString &vendor, const QString &application)
{
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        return {};
    return JoinPath(base, vendor, application, QStringLiteral("logs"), QStringLiteral("launcher.log"));
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        base = JoinPath(home, QStringLiteral(".local"), QStringLiteral("state"));
    }
    return JoinPath(base, vendor, application, QStringLiteral("launcher.log"));
#endif
}

LogSession::LogSession(const QString &file)
{
    QMutexLocker lock(&mutex);
    previous_ = currentFile;
    currentFile = file;
    if (file.isEmpty())
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (QFileInfo(file).size() >= MaxLogBytes)
        Rotate(file);
}

LogSession::~LogSession()
{
    QMutexLocker lock(&mutex);
    currentFile = previous_;
}

} // namespace vyo::log
