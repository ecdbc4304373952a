#include "TestSupport.h"

#include "base/Clock.h"
#include "network/PortMapping.h"
#include "network/UPnP.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::waitUntil;

namespace {

// The daemon lists in an order of its own.
QStringList sortedLines(const QString &list)
{
    QStringList lines = list.split(QStringLiteral("\r\n"));
    lines.sort();
    return lines;
}

// Against a real IGD daemon (miniupnpd), which real-igd.sh starts in a network
// namespace of its own and names in KORVANET_IGD_URL; skipped anywhere else.
TEST(RealIgd, MappingsAreAddedMendedAndRemoved)
{
    const QString url = qEnvironmentVariable("KORVANET_IGD_URL");
    const QString client = qEnvironmentVariable("KORVANET_IGD_CLIENT");
    if (url.isEmpty())
        GTEST_SKIP() << "runs inside the namespace of the test network.RealIgdDaemon";
    QTemporaryDir home;
    SettingsStore store(home.path());
    Settings settings(store);
    settings.setWebPort("3031");
    settings.setStreamingPort("3032");
    settings.setUpnpActive(true);
    store.WriteSetting("UPnP", "RootDescURL", url);
    Clock clock;
    const QDateTime start(QDate(2026, 12, 13), QTime(10, 0, 30));
    clock.setNow(start);
    PortMapping mapping(settings, clock);
    mapping.setLanAddressSource([client] { return client; });
    const RouterLocation router{url};
    const QString both = mappingLine({"Korvanet1", "3031", "TCP", "3031", client})
        + mappingLine({"Korvanet2", "3032", "TCP", "3032", client});
    const auto answered = [&] { return waitUntil([&] { return mapping.pendingRouterCalls() == 0; }, 20000); };

    mapping.timUPnPDelay_Timer();
    ASSERT_TRUE(answered());
    EXPECT_TRUE(mapping.UPnPMapped());
    EXPECT_EQ(sortedLines(UPnPListMappings(router)), sortedLines(both));

    // The daemon loses the stream mapping; the next check adds it again.
    ASSERT_EQ(UPnPRemoveMapping(router, "3032", "TCP"), "Success");
    clock.setNow(start.addSecs(6 * 60));
    mapping.timUPnPReWrite_Timer();
    ASSERT_TRUE(waitUntil([&] { return mapping.pendingRouterCalls() == 0 && UPnPListMappings(router).count("\r\n") == 2; }, 20000));
    EXPECT_EQ(sortedLines(UPnPListMappings(router)), sortedLines(both));

    mapping.RemoveMappings();
    ASSERT_TRUE(answered());
    EXPECT_EQ(UPnPListMappings(router), QString());
}

} // namespace
