// Test entry: every test runs with a QApplication on Qt's offscreen platform.
#include "TempHome.h"

#include "download/NetworkSettings.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VYO_TEST_SERVER"))
        qputenv("VYO_TEST_SERVER", VYO_TEST_SERVER_DEFAULT);
    if (qEnvironmentVariableIsEmpty("VYO_BUILD_DIR"))
        qputenv("VYO_BUILD_DIR", VYO_BUILD_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("VYO_TEST_PYTHON"))
        qputenv("VYO_TEST_PYTHON", VYO_TEST_PYTHON_DEFAULT);
    if (qEnvironmentVariableIsEmpty("VYO_TEST_CERTIFICATES"))
        qputenv("VYO_TEST_CERTIFICATES", VYO_TEST_CERTIFICATES_DEFAULT);
    // No mirror: the built-in one lies on the internet, which tests never
    // reach. Tests of mirrors set their own servers.
    if (qEnvironmentVariableIsEmpty("VYO_MIRRORS"))
        qputenv("VYO_MIRRORS", "none");
    // The waits before retrying a download last a hundredth of their real
    // length; tests that look at the wait set their own factor. The
    // launchers the tests start read it from the environment; the code under
    // test in this process is handed it.
    if (qEnvironmentVariableIsEmpty("VYO_RETRY_TIME_SCALE"))
        qputenv("VYO_RETRY_TIME_SCALE", "0.01");
    vyo::NetworkSettings network;
    network.RetryTimeScale = qEnvironmentVariable("VYO_RETRY_TIME_SCALE").toDouble();
    vyo::UseNetworkSettings(network);
    // Every test process gets a home of its own: nothing reaches the home of
    // whoever runs the tests, and test programs running side by side never
    // share a cache, settings or log folder. Tests that look at a home set
    // their own on top of this one.
    vyo::test::TempHome home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
