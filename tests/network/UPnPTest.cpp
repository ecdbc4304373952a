#include "CoreFixture.h"
#include "FakeRouter.h"
#include "TestSupport.h"

#include "network/UPnP.h"

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::FakeRouter;

namespace {

// The router is asked from the test's thread here: these calls block by design.
TEST(UPnP, AddListAndRemoveAnswerInTheirTexts)
{
    FakeRouter fake;
    const RouterLocation router{fake.rootDescUrl()};

    EXPECT_EQ(UPnPListMappings(router), QString());
    EXPECT_EQ(UPnPAddMapping(router, "3031", "192.168.1.20", "TCP", "Korvanet1"), "Success");
    EXPECT_EQ(UPnPAddMapping(router, "3032", "192.168.1.20", "TCP", "Korvanet2"), "Success");

    ASSERT_EQ(fake.mappings().size(), 2u);
    const FakeRouter::Mapping first = fake.mappings()[0];
    EXPECT_EQ(first.externalPort, "3031");
    EXPECT_EQ(first.internalPort, "3031");
    EXPECT_EQ(first.protocol, "TCP");
    EXPECT_EQ(first.internalClient, "192.168.1.20");
    EXPECT_EQ(first.description, "Korvanet1");
    EXPECT_EQ(first.enabled, "1");
    EXPECT_EQ(UPnPListMappings(router),
              "Description:Korvanet1 ExternalPort:3031 Protocol:TCP InternalPort:3031 InternalClient:192.168.1.20\r\n"
              "Description:Korvanet2 ExternalPort:3032 Protocol:TCP InternalPort:3032 InternalClient:192.168.1.20\r\n");

    EXPECT_EQ(UPnPRemoveMapping(router, "3031", "TCP"), "Success");
    EXPECT_EQ(UPnPRemoveMapping(router, "3031", "TCP"), "Failed"); // gone already: harmless
    ASSERT_EQ(fake.mappings().size(), 1u);
    EXPECT_EQ(fake.mappings()[0].description, "Korvanet2");
}

// Any fault ends an operation with "Failed", and says why.
TEST(UPnP, FaultsAnswerFailed)
{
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
        EXPECT_EQ(UPnPAddMapping(router, c.port, "192.168.1.20", "TCP", "Korvanet1", &why), "Failed");
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(UPnPRemoveMapping(router, c.port, "TCP"), "Failed");
        if (!c.port.isEmpty()) {
            EXPECT_EQ(UPnPListMappings(router), "Failed");
        }
    }
    EXPECT_EQ(listed.mappings().size(), 1u);
}

} // namespace
