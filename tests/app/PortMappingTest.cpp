#include "CoreFixture.h"
#include "FakeRouter.h"
#include "OwnNetwork.h"
#include "TestSupport.h"

#include "app/SettingsApply.h"
#include "network/PortMapping.h"
#include "network/RouterThread.h"
#include "web/WebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::FakeRouter;
using korvanet::test::LogCapture;
using korvanet::test::waitUntil;

namespace {

const QString LanAddress = QStringLiteral("192.168.1.20");
const QDateTime Morning(QDate(2026, 12, 13), QTime(10, 0, 30));

// The program with the mapping switched on, its router a fake on 127.0.0.1.
struct Rig
{
    FakeRouter router; // outlives the core: its shutdown still asks the router
    test::CoreFixture fixture;

    explicit Rig(const char *active = "1")
    {
        SettingsStore s = fixture.store();
        s.WriteSetting("UPnP", "Active", active);
        s.WriteSetting("UPnP", "RootDescURL", router.rootDescUrl());
        fixture.clock.setNow(Morning);
    }

    void start()
    {
        ASSERT_EQ(fixture.start(), std::nullopt);
        mapping().setLanAddressSource([] { return LanAddress; });
    }

    PortMapping &mapping() { return fixture.core->portMapping(); }
    QString webPort() const { return QString::number(fixture.webPort); }
    QString streamingPort() const { return QString::number(fixture.streamingPort); }

    bool routerAnswered() { return waitUntil([this] { return mapping().pendingRouterCalls() == 0; }, 10000); }

    // One `timUPnPDelay` tick, waited for until the router's answer is in.
    void delayTick()
    {
        mapping().timUPnPDelay_Timer();
        ASSERT_TRUE(routerAnswered());
    }

    void mapNow()
    {
        delayTick();
        ASSERT_TRUE(mapping().UPnPMapped());
        router.clearCalls();
    }

    QStringList asked(const QString &action) const
    {
        QStringList ports;
        for (const FakeRouter::Call &call : router.calls(action))
            ports << call.args.value("NewExternalPort");
        return ports;
    }

    void apply()
    {
        bool applied = false;
        fixture.core->settingsApply().Command1_Click([&] { applied = true; });
        ASSERT_TRUE(waitUntil([&] { return applied; }));
    }
};

// The first attempt comes 10 s after the start on the program's clock, and not before.
TEST(PortMapping, MappingsArriveTenSecondsAfterStart)
{
    Rig rig;
    LogCapture log("network");
    rig.start();
    Clock &clock = rig.fixture.clock;

    clock.advanceMs(10000 - 1);
    QCoreApplication::processEvents(); // whatever was due has been asked by now
    EXPECT_EQ(rig.mapping().pendingRouterCalls(), 0) << "the router was asked before 10 s";
    EXPECT_TRUE(rig.router.calls().empty());
    clock.advanceMs(1);
    EXPECT_EQ(rig.mapping().pendingRouterCalls(), 1) << "the router was not asked at 10 s";

    ASSERT_TRUE(waitUntil([&] { return rig.router.mappings().size() == 2; }));
    const struct
    {
        QString port;
        const char *description;
    } expected[] = {{rig.webPort(), "Korvanet1"}, {rig.streamingPort(), "Korvanet2"}};
    for (size_t i = 0; i < 2; ++i) {
        const FakeRouter::Mapping m = rig.router.mappings()[i];
        EXPECT_EQ(m.externalPort, expected[i].port);
        EXPECT_EQ(m.internalPort, expected[i].port);
        EXPECT_EQ(m.protocol, "TCP");
        EXPECT_EQ(m.internalClient, LanAddress);
        EXPECT_EQ(m.description, expected[i].description);
        EXPECT_EQ(m.enabled, "1");
    }
    ASSERT_TRUE(waitUntil([&] { return rig.mapping().UPnPMapped(); }));
    EXPECT_TRUE(rig.mapping().reWriteTimer().isActive());
    EXPECT_EQ(rig.mapping().reWriteTimer().interval(), 30000);
    EXPECT_FALSE(rig.mapping().delayTimer().isActive());
    EXPECT_EQ(rig.mapping().LastMappingCheck(), Morning.addSecs(10));
    EXPECT_EQ(log.count("router mappings added"), 1);
}

// With HTTPS on, the router forwards the HTTPS port under the web port's name: the
// password never crosses the internet in clear. The stream port, which carries none,
// stays mapped.
TEST(PortMapping, WithHttpsOnTheHttpsPortIsMappedInsteadOfTheWebPort)
{
    Rig rig;
    const quint16 tlsPort = test::unusedPort();
    rig.fixture.store().WriteSetting("TLS", "Active", "1");
    rig.fixture.store().WriteSetting("TLS", "Port", QString::number(tlsPort));
    rig.start();
    rig.delayTick();
    ASSERT_EQ(rig.router.mappings().size(), 2u);
    EXPECT_EQ(rig.router.mappings()[0].externalPort, QString::number(tlsPort));
    EXPECT_EQ(rig.router.mappings()[0].internalPort, QString::number(tlsPort));
    EXPECT_EQ(rig.router.mappings()[0].description, "Korvanet1");
    EXPECT_EQ(rig.router.mappings()[1].externalPort, rig.streamingPort());
}

// Both mappings or it counts as failed: a refused web port used to pass as success,
// and then the attempt was never made again.
TEST(PortMapping, AnyRefusalMakesAnotherAttemptTenSecondsLater)
{
    const struct
    {
        const char *name;
        bool failing;
        bool refuseWeb;
        bool refuseStreaming;
    } cases[] = {
        {"router refuses all", true, false, false},
        {"web port refused", false, true, false},
        {"streaming port refused", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        LogCapture log("network");
        rig.router.setFailing(c.failing);
        QStringList refused;
        if (c.refuseWeb)
            refused << rig.webPort();
        if (c.refuseStreaming)
            refused << rig.streamingPort();
        rig.router.setRefusedPorts(refused);

        for (int attempt = 1; attempt <= 2; ++attempt) {
            rig.delayTick();
            EXPECT_FALSE(rig.mapping().UPnPMapped());
            EXPECT_TRUE(rig.mapping().delayTimer().isActive());
            EXPECT_EQ(rig.mapping().delayTimer().interval(), 10000);
            EXPECT_FALSE(rig.mapping().reWriteTimer().isActive());
            EXPECT_EQ(rig.router.calls("AddPortMapping").size(), size_t(2 * attempt));
        }
        EXPECT_EQ(log.count("router mapping failed"), 1) << log.lines().join('\n').toStdString();

        rig.router.setFailing(false);
        rig.router.setRefusedPorts({});
        rig.delayTick();
        EXPECT_TRUE(rig.mapping().UPnPMapped());
        EXPECT_FALSE(rig.mapping().delayTimer().isActive());
        EXPECT_EQ(log.count("router mappings added"), 1);
    }
}

// The router dialogue runs beside the logic: pages do not wait for it.
TEST(PortMapping, PagesAnswerWhileTheRouterTakesFiveSeconds)
{
    Rig rig;
    rig.start();
    rig.router.setDelayMs(5000);
    rig.mapping().timUPnPDelay_Timer();
    ASSERT_EQ(rig.mapping().pendingRouterCalls(), 1);

    QElapsedTimer elapsed;
    elapsed.start();
    const QByteArray answer = test::httpExchange(
        rig.fixture.webPort, "GET /reserves.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 + test::basicAuthorization("radio", rig.fixture.core->webServer().runSecret())
                                 + "\r\n\r\n");
    const qint64 answeredMs = elapsed.elapsed();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(100).constData();
    // The router still holds its answer (below); the bound only says the page did not sit behind it.
    EXPECT_LT(answeredMs, 2500);
    EXPECT_EQ(rig.mapping().pendingRouterCalls(), 1) << "the router answered already: nothing was shown";
    rig.router.setDelayMs(0);
    EXPECT_TRUE(rig.routerAnswered());
}

// The watch checks once more than 5 minute boundaries lie behind the last check and
// adds again whichever mapping the router lost (a lost stream mapping used to stay lost
// while the web one was listed).
TEST(PortMapping, ALostMappingIsAddedAgainAtTheNextCheck)
{
    const struct
    {
        const char *name;
        QStringList lost;
    } cases[] = {
        {"nothing lost", {}},
        {"web lost", {"Korvanet1"}},
        {"stream lost", {"Korvanet2"}},
        {"both lost", {"Korvanet1", "Korvanet2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        rig.mapNow(); // checked last at 10:00:30
        for (const QString &description : c.lost)
            rig.router.forget(description);

        rig.fixture.clock.setNow(QDateTime(Morning.date(), QTime(10, 5, 59)));
        rig.mapping().timUPnPReWrite_Timer();
        EXPECT_EQ(rig.mapping().pendingRouterCalls(), 0) << "checked after only 5 minute boundaries";

        const QDateTime checkTime(Morning.date(), QTime(10, 6, 0));
        rig.fixture.clock.setNow(checkTime);
        rig.mapping().timUPnPReWrite_Timer();
        ASSERT_TRUE(waitUntil([&] { return rig.mapping().pendingRouterCalls() == 0 && rig.router.mappings().size() == 2; }));
        ASSERT_TRUE(rig.routerAnswered());
        EXPECT_FALSE(rig.router.calls("GetGenericPortMappingEntry").empty());
        QStringList added;
        for (const FakeRouter::Call &call : rig.router.calls("AddPortMapping"))
            added << call.args.value("NewPortMappingDescription");
        EXPECT_EQ(added, c.lost);
        EXPECT_EQ(rig.mapping().LastMappingCheck(), checkTime);
        EXPECT_TRUE(rig.mapping().UPnPMapped());
    }
}

// A failed listing is asked again 5 s later (on the program's clock) by a timer, not by a wait.
TEST(PortMapping, AFailedListingIsAskedAgainFiveSecondsLater)
{
    Rig rig;
    rig.start();
    rig.mapNow();
    rig.router.forget("Korvanet2");
    rig.router.failListings(1);
    Clock &clock = rig.fixture.clock;
    clock.setNow(Morning.addSecs(6 * 60));

    rig.mapping().timUPnPReWrite_Timer();
    EXPECT_EQ(rig.mapping().pendingRouterCalls(), 1) << "the first listing waited";
    ASSERT_TRUE(waitUntil([&] { return rig.router.calls("GetGenericPortMappingEntry").size() == 1
                                       && rig.mapping().pendingRouterCalls() == 0; }));
    clock.advanceMs(5000 - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.mapping().pendingRouterCalls(), 0) << "asked again before 5 s";
    EXPECT_EQ(rig.router.calls("GetGenericPortMappingEntry").size(), 1u);
    clock.advanceMs(1);
    EXPECT_EQ(rig.mapping().pendingRouterCalls(), 1) << "not asked again at 5 s";
    ASSERT_TRUE(waitUntil([&] { return rig.router.mappings().size() == 2; }));
    ASSERT_EQ(rig.router.calls("AddPortMapping").size(), 1u);
    EXPECT_EQ(rig.router.calls("AddPortMapping")[0].args.value("NewPortMappingDescription"), "Korvanet2");
}

TEST(PortMapping, ClearingCheck1AndApplyingRemovesBoth)
{
    Rig rig;
    rig.start();
    rig.mapNow();

    rig.fixture.core->settingsApply().server().Check1_Click(false);
    rig.apply();
    ASSERT_TRUE(rig.routerAnswered());

    EXPECT_TRUE(rig.router.mappings().empty());
    EXPECT_EQ(rig.asked("DeletePortMapping"), (QStringList{rig.webPort(), rig.streamingPort()}));
    EXPECT_FALSE(rig.mapping().UPnPMapped());
    EXPECT_FALSE(rig.mapping().delayTimer().isActive());
    EXPECT_FALSE(rig.mapping().reWriteTimer().isActive());
    EXPECT_EQ(rig.fixture.store().ReadSetting("UPnP", "Active"), "0");

    // Switched off before and after: an apply asks the router nothing.
    rig.router.clearCalls();
    rig.apply();
    EXPECT_EQ(rig.mapping().pendingRouterCalls(), 0);
    EXPECT_TRUE(rig.router.calls().empty());
}

// Ending the program (closing the player window) removes both mappings in one job
// from the router found at the start; with the mapping switched off it asks the router nothing.
TEST(PortMapping, EndingTheProgramRemovesBoth)
{
    const struct
    {
        const char *name;
        const char *active;
        bool removes;
    } cases[] = {{"on", "1", true}, {"off", "0", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.active);
        rig.start();
        if (c.removes)
            rig.mapNow();
        LogCapture log("network");

        rig.fixture.core->shutdown();
        EXPECT_EQ(rig.mapping().pendingRouterCalls(), c.removes ? 1 : 0);
        ASSERT_TRUE(rig.routerAnswered());

        if (c.removes) {
            EXPECT_EQ(rig.asked("DeletePortMapping"), (QStringList{rig.webPort(), rig.streamingPort()}));
            EXPECT_TRUE(rig.router.mappings().empty());
            EXPECT_EQ(log.count("router mapping removed"), 2);
            EXPECT_EQ(rig.router.descriptionFetches(), 1) << "the router was looked up again";
        } else {
            EXPECT_TRUE(rig.router.calls().empty());
        }
        EXPECT_FALSE(rig.mapping().delayTimer().isActive());
        EXPECT_FALSE(rig.mapping().reWriteTimer().isActive());
    }
}

// The exit waits for the removal queued, sized to it: a router that takes 1.2 s for
// each answer still sees both mappings go (the exit used to give up after 3 s, and each
// removal fetched the description anew).
TEST(PortMapping, TheExitWaitsForTheRemovalOfASlowRouter)
{
    Rig rig;
    rig.start();
    rig.mapNow();
    rig.router.setDelayMs(1200);

    rig.fixture.core->shutdown();
    EXPECT_GT(rig.mapping().exitWaitMs(), 2 * 1200);
    EXPECT_LE(rig.mapping().exitWaitMs(), RouterThread::MaxExitWaitMs);
    rig.fixture.core.reset(); // the program's end: the router's jobs are waited for here

    EXPECT_EQ(rig.asked("DeletePortMapping"), (QStringList{rig.webPort(), rig.streamingPort()}));
    EXPECT_TRUE(rig.router.mappings().empty());
}

// The program as a server runs it, with the router found by discovery (the default)
// in a network of the test's own: both forwards are made, and gone once SIGTERM has
// ended it (each removal used to search for the router anew, and the exit gave up on
// the second).
TEST(PortMapping, SigtermEmptiesARouterFoundByDiscovery)
{
    if (!test::inOwnNetwork())
        return;
    FakeRouter router;
    ASSERT_TRUE(router.answerDiscovery());
    QTemporaryDir home;
    const QString webPort = QString::number(test::unusedPort());
    QString streamingPort;
    do
        streamingPort = QString::number(test::unusedPort());
    while (streamingPort == webPort);
    {
        SettingsStore s(home.path());
        s.WriteSetting("Program", "Started", "1");
        s.WriteSetting("Auth", "User", "radio");
        s.WriteSetting("Auth", "Pass", "secret");
        s.WriteSetting("WebServer", "Port", webPort);
        s.WriteSetting("Streaming", "Port", streamingPort);
        s.WriteSetting("Files", "Location", home.filePath("rec"));
        s.WriteSetting("UPnP", "Active", "1");
    }
    ASSERT_TRUE(SettingsStore(home.path()).ReadSetting("UPnP", "RootDescURL").isEmpty());

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    test::flushProgramFiles();
    program.start(test::buildDir() + QStringLiteral("/korvanet"),
                  {QStringLiteral("--headless"), QStringLiteral("--home"), home.path()});
    QByteArray log;
    const auto logged = [&](const QByteArray &text) {
        return test::waitUntil([&] {
            log += program.readAll();
            return log.contains(text);
        }, 20000);
    };
    // 10 s after the start, then a search of 2 s.
    ASSERT_TRUE(logged("router mappings added")) << log.constData();
    ASSERT_EQ(router.mappings().size(), 2u);
    for (const FakeRouter::Mapping &m : router.mappings())
        EXPECT_EQ(m.internalClient, test::OwnNetworkLanAddress);
    EXPECT_EQ(router.mappings()[0].externalPort, webPort);
    EXPECT_EQ(router.mappings()[1].externalPort, streamingPort);
    const int searches = router.searches();

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    log += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_TRUE(router.mappings().empty()) << log.constData();
    EXPECT_EQ(router.searches(), searches) << "the router was searched for again";
    EXPECT_FALSE(log.contains("has not answered within")) << log.constData();
}

// New ports: the old forwards go with the new ones' (a forward to a port nobody
// serves used to stay on the router), and the new ones are made 10 s later.
TEST(PortMapping, ChangedPortsRemoveTheOldMappings)
{
    Rig rig;
    rig.start();
    rig.mapNow();
    const QString oldWeb = rig.webPort();
    const QString oldStreaming = rig.streamingPort();
    const QString newWeb = QString::number(test::unusedPort());
    QString newStreaming;
    do
        newStreaming = QString::number(test::unusedPort());
    while (newStreaming == newWeb);

    rig.fixture.core->settingsApply().server().PortChosen(newWeb, newStreaming);
    rig.apply();
    ASSERT_TRUE(rig.routerAnswered());

    QStringList deleted = rig.asked("DeletePortMapping");
    deleted.sort();
    QStringList expected{oldWeb, oldStreaming, newWeb, newStreaming};
    expected.sort();
    EXPECT_EQ(deleted, expected);
    EXPECT_TRUE(rig.router.mappings().empty());
    EXPECT_TRUE(rig.mapping().delayTimer().isActive());

    rig.delayTick();
    ASSERT_EQ(rig.router.mappings().size(), 2u);
    EXPECT_EQ(rig.router.mappings()[0].externalPort, newWeb);
    EXPECT_EQ(rig.router.mappings()[1].externalPort, newStreaming);
}

} // namespace
