#pragma once

// A folder that cannot be written, whoever the test runs as. Root ignores
// permissions, so where the test can mount (root on Linux, the Windows suite
// under Wine run as root) it is a small file system mounted read-only;
// otherwise, on Linux, a folder without write permission. The test fills
// path() first and then calls seal().

#include "SmallDisk.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace vyo::test {

class ReadOnlyFolder
{
public:
    ReadOnlyFolder() = default;
    ~ReadOnlyFolder()
    {
        if (chmodded_)
            QFile::setPermissions(plain_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Where the test writes what the folder holds before seal().
    QString path() const { return disk_.mounted() ? disk_.path() : plain_.path(); }

    // Makes path() unwritable. An empty text when done, else why it cannot
    // be done here (the test skips with it).
    std::string seal()
    {
        if (disk_.mounted())
            return disk_.makeReadOnly();
#ifdef Q_OS_WIN
        return disk_.reason();
#else
        if (geteuid() == 0)
            return disk_.reason();
        if (!plain_.isValid())
            return "no temporary folder";
        if (!QFile::setPermissions(plain_.path(), QFile::ReadOwner | QFile::ExeOwner))
            return "chmod failed";
        chmodded_ = true;
        return {};
#endif
    }

private:
    SmallDisk disk_{4 * 1024 * 1024};
    QTemporaryDir plain_;
    bool chmodded_ = false;
};

} // namespace vyo::test
