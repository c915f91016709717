/*
 * Redirects the process to a throwaway home through environment variables, and builds the paths
 * tests look at from the same temporary folder. The old values are saved before the first change
 * and put back by the destructor. The environment belongs to the whole process, so nested homes
 * must be destroyed in reverse order of creation. Two helpers write and read whole files for
 * tests.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vyo::test {

namespace {
// A variable that the constructor sets must be listed here too, as the destructor restores only
// the names saved from this list.
const char *const variables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",  "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "LOCALAPPDATA",    "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary home");
    for (const char *name : variables) {
        // qgetenv gives an empty array for an unset variable as well as an empty one; storing
        // nullopt for unset lets the destructor remove it again.
        if (qEnvironmentVariableIsSet(name))
            saved_[name] = qgetenv(name);
        else
            saved_[name] = std::nullopt;
    }
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CACHE_HOME", file(QStringLiteral(".cache")).toUtf8());
    qputenv("XDG_STATE_HOME", stateHome().toUtf8());
    // Windows keeps the launcher's settings under %LOCALAPPDATA%: the same
    // folder as configHome(), so tests find them in one place on both.
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(configHome()).toUtf8());
#ifndef Q_OS_WIN
    // A runtime folder of the home's own, private as Qt wants it: without
    // one Qt warns and makes one in the system's temporary folder, left
    // there after the test.
    if (!QDir().mkpath(runtimeDir()) ||
        !QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw std::runtime_error("cannot create the temporary home's runtime folder");
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
#endif
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString TempHome::configHome() const
{
    return file(QStringLiteral(".config"));
}

QString TempHome::dataHome() const
{
    return file(QStringLiteral(".local/share"));
}

QString TempHome::runtimeDir() const
{
    return file(QStringLiteral(".runtime"));
}

QString TempHome::stateHome() const
{
    return file(QStringLiteral(".local/state"));
}

// On Windows this is the folder LOCALAPPDATA points at, even though XDG_CACHE_HOME is set there as
// well.
QString TempHome::cacheHome() const
{
#ifdef Q_OS_WIN
    return configHome();
#else
    return file(QStringLiteral(".cache"));
#endif
}

QString TempHome::logFile() const
{
#ifdef Q_OS_WIN
    return configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/logs/launcher.log");
#else
    return stateHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/launcher.log");
#endif
}

QString TempHome::detailsLine() const
{
    // Begins with its own blank line, so a test can append it directly to the message it expects.
    return QStringLiteral("\r\n\r\nDetails: ") + QDir::toNativeSeparators(logFile());
}

QString TempHome::file(const QString &relative) const
{
    // Only joins the path; nothing is created.
    return dir_.filePath(relative);
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed assertion returns from this function only, so the caller still runs on in a test
    // already marked as failed. A parent folder that could not be made shows up here too.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace vyo::test
