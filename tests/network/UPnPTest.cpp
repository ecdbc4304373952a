/*
 * Tests the UPnP port-mapping calls against a FakeRouter that serves a device description and
 * answers requests over HTTP, in the test's own thread. The free functions UPnPAddMapping,
 * UPnPRemoveMapping and UPnPListMappings each take a RouterLocation and answer in text: "Success",
 * "Failed" or the listing. RouterSession keeps the router it found between batches, and open()
 * comes before each batch. The tests count the fake's description fetches and searches to see when
 * a session reuses its router and when it looks again. The discovery test runs only inside the
 * test's own network.
 */
#include "CoreFixture.h"
#include "FakeRouter.h"
#include "OwnNetwork.h"
#include "TestSupport.h"

#include "network/UPnP.h"

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::FakeRouter;

namespace {

// The router is asked from the test's thread here: these calls block by design.
TEST(UPnP, AddListAndRemoveAnswerInTheirTexts)
{
    // A RouterLocation holding the description URL sends the calls straight to the fake; the
    // discovery test further down uses an empty one instead.
    FakeRouter fake;
    const RouterLocation router{fake.rootDescUrl()};

    // A router with no mappings lists as an empty string rather than "Failed", so a caller can
    // tell "none" from a fault.
    EXPECT_EQ(UPnPListMappings(router), QString());
    EXPECT_EQ(UPnPAddMapping(router, "3031", "192.168.1.20", "TCP", "Korvanet1"), "Success");
    EXPECT_EQ(UPnPAddMapping(router, "3032", "192.168.1.20", "TCP", "Korvanet2"), "Success");

    // The fake records each mapping as it was asked for, and the external port is used as the
    // internal port too.
    ASSERT_EQ(fake.mappings().size(), 2u);
    const FakeRouter::Mapping first = fake.mappings()[0];
    EXPECT_EQ(first.externalPort, "3031");
    EXPECT_EQ(first.internalPort, "3031");
    EXPECT_EQ(first.protocol, "TCP");
    EXPECT_EQ(first.internalClient, "192.168.1.20");
    EXPECT_EQ(first.description, "Korvanet1");
    EXPECT_EQ(first.enabled, "1");
    // Each mapping becomes one line of space-separated Key:Value pairs ending in CRLF, in the
    // order the mappings were added.
    EXPECT_EQ(UPnPListMappings(router),
              "Description:Korvanet1 ExternalPort:3031 Protocol:TCP InternalPort:3031 InternalClient:192.168.1.20\r\n"
              "Description:Korvanet2 ExternalPort:3032 Protocol:TCP InternalPort:3032 InternalClient:192.168.1.20\r\n");

    EXPECT_EQ(UPnPRemoveMapping(router, "3031", "TCP"), "Success");
    // The second removal answers "Failed", yet the mapping still held (Korvanet2) is left in
    // place.
    EXPECT_EQ(UPnPRemoveMapping(router, "3031", "TCP"), "Failed"); // gone already: harmless
    ASSERT_EQ(fake.mappings().size(), 1u);
    EXPECT_EQ(fake.mappings()[0].description, "Korvanet2");
}

// Any fault ends an operation with "Failed", and says why.
TEST(UPnP, FaultsAnswerFailed)
{
    // refusing answers every request with a fault; listed holds one mapping, which must still be
    // there after all the failed calls below.
    FakeRouter refusing;
    refusing.setFailing(true);
    FakeRouter listed;
    listed.addMapping({"3031", "TCP", "3031", "192.168.1.20", "Korvanet1", "1"});
    const struct
    {
        const char *name;
        QString url;
        QString port;
    } cases[] = {
        {"router refuses", refusing.rootDescUrl(), "3031"},
        {"no router", QStringLiteral("http://127.0.0.1:%1/rootDesc.xml").arg(test::unusedPort()), "3031"},
        {"no description there", listed.rootDescUrl().replace("rootDesc", "other"), "3031"},
        {"no port", listed.rootDescUrl(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RouterLocation router{c.url};
        QString why;
        // The reason for the failure is written to why when a pointer is passed; the check only
        // needs it to be non-empty.
        EXPECT_EQ(UPnPAddMapping(router, c.port, "192.168.1.20", "TCP", "Korvanet1", &why), "Failed");
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(UPnPRemoveMapping(router, c.port, "TCP"), "Failed");
        // Listing takes no port, so for the "no port" case it would succeed against listed and is
        // skipped.
        if (!c.port.isEmpty()) {
            EXPECT_EQ(UPnPListMappings(router), "Failed");
        }
    }
    EXPECT_EQ(listed.mappings().size(), 1u);
}

// The router found is kept for the batches after: a refusal is an answer, while a
// request that gets none lets it go and the next batch fetches the description again.
TEST(UPnP, ASessionKeepsTheRouterUntilItDoesNotAnswer)
{
    // fetchesAfter is the total number of description fetches at the end: 1 means the first fetch
    // served every batch, 2 means the session fetched it again after the silence.
    const struct
    {
        const char *name;
        bool refusing;
        bool unreachable;
        int fetchesAfter;
    } cases[] = {
        {"answers", false, false, 1},
        {"refuses", true, false, 1},
        {"does not answer", false, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRouter fake;
        const RouterLocation router{fake.rootDescUrl()};
        RouterSession session;
        EXPECT_FALSE(session.holdsRouter());
        ASSERT_TRUE(session.open(router));
        EXPECT_TRUE(session.holdsRouter());
        EXPECT_EQ(session.addMapping("3031", "192.168.1.20", "TCP", "Korvanet1"), "Success");
        ASSERT_TRUE(session.open(router));
        EXPECT_EQ(session.addMapping("3032", "192.168.1.20", "TCP", "Korvanet2"), "Success");
        // Two opens and two adds cost a single fetch, because the second open reused the router
        // the session held.
        EXPECT_EQ(fake.descriptionFetches(), 1);

        fake.setFailing(c.refusing);
        fake.setReachable(!c.unreachable);
        ASSERT_TRUE(session.open(router));
        QString why;
        // A refusal and no answer both make the listing "Failed", but only no answer makes the
        // session drop the router.
        EXPECT_EQ(session.listMappings(&why) == "Failed", c.refusing || c.unreachable);
        EXPECT_EQ(session.holdsRouter(), !c.unreachable) << why.toStdString();

        fake.setFailing(false);
        fake.setReachable(true);
        // With the fake restored, this open fetches the description again only in the unreachable
        // case, which gives fetchesAfter 2.
        ASSERT_TRUE(session.open(router));
        EXPECT_EQ(session.removeMapping("3031", "TCP"), "Success");
        EXPECT_EQ(session.removeMapping("3032", "TCP"), "Success");
        EXPECT_TRUE(fake.mappings().empty());
        EXPECT_EQ(fake.descriptionFetches(), c.fetchesAfter);
    }
}

// Found by discovery in a network of the test's own: one search serves the session
// until the router stops answering (restarted on another port); then one more finds it again.
TEST(UPnP, OneSearchServesTheSessionUntilTheRouterMoves)
{
    // Outside the test's own network the test returns at once and counts as passed.
    if (!test::inOwnNetwork())
        return;
    FakeRouter fake;
    ASSERT_TRUE(fake.answerDiscovery());
    const RouterLocation discovery{};
    RouterSession session;

    ASSERT_TRUE(session.open(discovery));
    // One search may count as more than one on the fake, so the count is kept as a baseline
    // instead of expecting 1.
    const int oneSearch = fake.searches();
    EXPECT_GE(oneSearch, 1);
    EXPECT_EQ(session.addMapping("3031", test::OwnNetworkLanAddress, "TCP", "Korvanet1"), "Success");
    EXPECT_EQ(session.addMapping("3032", test::OwnNetworkLanAddress, "TCP", "Korvanet2"), "Success");
    ASSERT_TRUE(session.open(discovery));
    EXPECT_EQ(session.listMappings().count("\r\n"), 2);
    ASSERT_TRUE(session.open(discovery));
    EXPECT_EQ(session.removeMapping("3031", "TCP"), "Success");
    // Three opens still cost one search and one description fetch.
    EXPECT_EQ(fake.searches(), oneSearch);
    EXPECT_EQ(fake.descriptionFetches(), 1);

    // The old URL stops answering, but open() still succeeds because the session keeps the router
    // it already has.
    fake.restartOnNewPort();
    ASSERT_TRUE(session.open(discovery));
    // The request gets no answer, so the session lets the router go, without searching again yet.
    EXPECT_EQ(session.removeMapping("3032", "TCP"), "Failed");
    EXPECT_FALSE(session.holdsRouter());
    EXPECT_EQ(fake.searches(), oneSearch);

    ASSERT_TRUE(session.open(discovery));
    // Only the next open searches again, which doubles the count.
    EXPECT_EQ(fake.searches(), 2 * oneSearch);
    EXPECT_EQ(session.removeMapping("3032", "TCP"), "Success");
    EXPECT_TRUE(fake.mappings().empty());
}

} // namespace
