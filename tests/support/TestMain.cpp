// gtest main for tests of the core: an application object for the event loop.
#include "base/Log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    korvanet::installLogHandler();
    // Never the machine's own logind: a test that sleeps would put the computer to
    // sleep. Tests that need logind start a stand-in on a bus of their own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/korvanet-tests-have-no-system-bus");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
