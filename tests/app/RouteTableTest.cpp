// The route table against the running program: every page it names is answered as
// a page, and the names stay what browsers and bookmarks ask for.
#include "CoreFixture.h"

#include "web/Routes.h"

#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

TEST(RouteTable, NamesTheAddressesUsersKeep)
{
    EXPECT_EQ(PageNames, QStringList({"default.asp", "preset.asp", "reserves.asp", "filelist.asp", "listen.html"}));
    EXPECT_EQ(StreamNames, QStringList({"listen.mp3", "default.asf"}));
}

TEST(RouteTable, EveryPageIsAnsweredAsAPage)
{
    CoreFixture f;
    // No capture device here: the broadcast the control page asks for fails at once.
    f.store().WriteSetting("Device", "Audio", "no-such-device");
    ASSERT_EQ(f.start(), std::nullopt);
    for (const QString &name : PageNames) {
        const QByteArray response = f.get(RoutePath(name));
        EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << name.toStdString() << ": "
                                                                 << response.left(100).constData();
        EXPECT_TRUE(response.contains("Content-Type: text/html")) << name.toStdString();
    }
    ASSERT_TRUE(f.settleReceiver());
}

} // namespace
