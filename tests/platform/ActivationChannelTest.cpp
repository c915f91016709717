#include "platform/program/ActivationChannel.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace vyo {
namespace {

// Runs the event loop until the listener quits it (its calls come through
// the loop), at most 20 s.
void Serve(QEventLoop &loop)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(20000);
    loop.exec();
}

TEST(ActivationChannel, EachLaterStartReachesTheRunningLauncherWhileItListens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = ActivationChannelName(dir.filePath(QStringLiteral("launcher.lock")));
    EXPECT_FALSE(RequestActivation(name, 0)) << "nobody listens yet";

    int requests = 0;
    QEventLoop loop;
    {
        const ActivationListener listener(name, [&] {
            ++requests;
            loop.quit();
        });
        ASSERT_TRUE(listener.listening());
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            EXPECT_TRUE(RequestActivation(name, 0));
            Serve(loop);
            EXPECT_EQ(requests, start);
        }
        // A second launcher cannot take over a channel in use.
        const ActivationListener second(name, [] { ADD_FAILURE() << "the second listener was asked"; });
        EXPECT_FALSE(second.listening());
    }
    EXPECT_EQ(requests, 3);
    EXPECT_FALSE(RequestActivation(name, 0)) << "the channel goes with the listener";
}

TEST(ActivationChannel, TheNameFollowsTheLockFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lock = dir.filePath(QStringLiteral("a/launcher.lock"));
    EXPECT_EQ(ActivationChannelName(lock), ActivationChannelName(dir.filePath(QStringLiteral("a/./launcher.lock"))));
    EXPECT_NE(ActivationChannelName(lock), ActivationChannelName(dir.filePath(QStringLiteral("b/launcher.lock"))));
    // A pipe or socket name: no separators of either kind.
    EXPECT_FALSE(ActivationChannelName(lock).contains(u'/'));
    EXPECT_FALSE(ActivationChannelName(lock).contains(u'\\'));
}

} // namespace
} // namespace vyo
