// Commits the test content into a target folder and stops for good after a
// given step, so that a test can kill it there with SIGKILL; or, with step 0,
// commits without stopping so that a test can kill it at a moment of its
// choosing.
//
// Usage: staged_commit_helper <target> <stop after step>
// Prints "staged" once the content is in the staging folder and "step <n>"
// after every step of the commit.

#include "StagedInstallTrees.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

bool Write(const QString &folder, const vyo::test::Tree &files)
{
    for (const auto &[relative, content] : files) {
        const QString path = QDir(folder).filePath(relative);
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(content) != content.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <target> <stop after step>\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    const int stopAfter = std::atoi(argv[2]);
    try {
        vyo::StagingFolder staging(target);
        if (!Write(staging.contentPath(), vyo::test::StagedContent()))
            return 1;
        std::printf("staged\n");
        std::fflush(stdout);
        staging.setStepHook([stopAfter](int step) {
            std::printf("step %d\n", step);
            std::fflush(stdout);
            while (step == stopAfter)
                QThread::sleep(60);
            return true;
        });
        staging.commit(vyo::test::TestCommitOptions());
    } catch (const vyo::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
