#pragma once

#include "QtPrint.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace vyo::test {

// Points HOME, the XDG folders (XDG_RUNTIME_DIR too, on Linux, made with
// mode 0700) and LOCALAPPDATA (the same folder as configHome()) at a fresh
// temporary folder for the lifetime of the object, and restores the
// previous values afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return dir_.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString stateHome() const;
    // Linux: the private runtime folder ($XDG_RUNTIME_DIR) of this home.
    QString runtimeDir() const;
    // Where the launcher's cache folder is in this home: $XDG_CACHE_HOME on
    // Linux, %LOCALAPPDATA% on Windows.
    QString cacheHome() const;
    // Where the launcher's log belongs in this home.
    QString logFile() const;
    // The paragraph that ends every error box while that log is open.
    QString detailsLine() const;
    // Path of a file or folder inside the temporary home.
    QString file(const QString &relative) const;

private:
    QTemporaryDir dir_;
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

// Writes `content` to `path`, creating parent folders; fails the test on error.
void WriteFile(const QString &path, const QByteArray &content);
// The whole content of `path`, or an empty array when it cannot be read.
QByteArray ReadFile(const QString &path);

} // namespace vyo::test
