#include "app/SingleInstance.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace vyo {
namespace {

// The restart as administrator hands the lock to the launcher it starts;
// when nothing was started the lock is taken back.
TEST(InstanceLockReleased, HandsTheLockOverOnlyWhenKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lock = dir.filePath(QStringLiteral("launcher.lock"));
    SingleInstance running(lock);
    ASSERT_TRUE(running.isOnlyInstance());
    EXPECT_FALSE(SingleInstance(lock).isOnlyInstance());

    {
        const InstanceLockReleased released; // the consent prompt refused
        EXPECT_TRUE(SingleInstance(lock).isOnlyInstance());
    }
    EXPECT_FALSE(SingleInstance(lock).isOnlyInstance()) << "taken back";

    std::optional<SingleInstance> elevated;
    {
        InstanceLockReleased released;
        elevated.emplace(lock); // the launcher started meanwhile
        released.keepReleased();
    }
    EXPECT_TRUE(elevated->isOnlyInstance());
    EXPECT_FALSE(SingleInstance(lock).isOnlyInstance()) << "the new launcher holds it";
    elevated.reset();
    EXPECT_TRUE(SingleInstance(lock).isOnlyInstance()) << "nobody holds it";
}

} // namespace
} // namespace vyo
