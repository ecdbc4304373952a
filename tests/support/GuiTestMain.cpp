// gtest main for tests of windows: widgets need an application object, and the
// player's media backend must be chosen before it exists.
#include "base/Log.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    korvanet::installLogHandler();
    // Never the machine's own logind: a test that sleeps would put the computer to
    // sleep. Tests that need logind start a stand-in on a bus of their own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/korvanet-tests-have-no-system-bus");
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
