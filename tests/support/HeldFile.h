#pragma once

// Windows only: a file held open by another program (HoldFileMain.cpp) for
// the lifetime of a HeldFile, or for a given time.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vyo::test {

class HeldFile
{
public:
    // Starts the holder on `path` and waits until it has the file open;
    // holds it for `holdMs` milliseconds, or for good (until this object
    // goes) when `holdMs` is negative. Fails the test when the holder does
    // not start; check with ok().
    HeldFile(const QString &path, int holdMs);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool ok() const { return ok_; }
    // Waits for the holder to let go of its own accord; true when it did.
    bool waitForRelease();

private:
    QTemporaryDir work_;
    QProcess holder_;
    bool ok_ = false;
};

} // namespace vyo::test
