// The control page as a browser gets it from the running program: tuning, the
// marker, the stream address, and the on-demand broadcast.
#include "CoreFixture.h"

#include "base/ShiftJis.h"
#include "web/ControlPage.h"

#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

class ControlPageRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No capture device here: the broadcast the page asks for fails at once.
        fixture.store().WriteSetting("Device", "Audio", "no-such-device");
    }

    // Builds the expected body the way the program does, from the current preset and the stream
    // address for that host and port, converted to Shift_JIS, so tests compare byte for byte.
    QByteArray pageFor(const QString &current, const QString &host, const QString &port) const
    {
        return toShiftJis(ControlPageText(current, streamAddress(host, port), {}));
    }
    static QByteArray bodyOf(const QByteArray &response)
    {
        // The body starts four bytes after the first \r\n\r\n, the blank line that ends the head.
        return response.mid(response.indexOf("\r\n\r\n") + 4);
    }

    CoreFixture fixture;
};

TEST_F(ControlPageRequest, PresetButtonTunesMarksAndStartsTheBroadcast)
{
    ASSERT_EQ(fixture.start(), std::nullopt);
    // A3=AM3 is a preset button whose value equals its key, so the program tunes AM3 and stores it
    // as Station/Current.
    const QByteArray response = fixture.get("/default.asp?A3=AM3");

    ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(fixture.webPort);
    EXPECT_EQ(bodyOf(response), pageFor("AM3", host, QString::number(fixture.streamingPort)));
    // Content-Length must count the Shift_JIS bytes of the body, not its characters.
    EXPECT_TRUE(response.contains("Content-Length: " + QByteArray::number(bodyOf(response).size()) + "\r\n"));
    EXPECT_EQ(fixture.store().ReadSetting("Station", "Current"), "AM3");
    // Tuning goes on after the answer, so the reports are checked only once settleReceiver
    // succeeds.
    ASSERT_TRUE(fixture.settleReceiver());
    // 954 kHz on the radio SHARK: word 954 + 450 = 0x057C.
    ASSERT_EQ(fixture.reports().size(), 1);
    EXPECT_EQ(fixture.reports()[0], hex("00 C0 12 05 7C 00 00"));
    // The page asked for the broadcast; with no device the user is told so once the
    // encoder's worker has looked for it.
    ASSERT_TRUE(waitUntil([&] { return !fixture.ui.messages.empty(); }));
    EXPECT_EQ(fixture.ui.messages.back().text, QStringLiteral("デバイスがありません。"));
}

TEST_F(ControlPageRequest, ValueThatIsNotItsOwnKeyTunesNothing)
{
    fixture.store().WriteSetting("Station", "Current", "FM2");
    ASSERT_EQ(fixture.start(), std::nullopt);
    // The key A3 carries AM2, another preset's name, so the request changes neither the receiver
    // nor Station/Current, and the page still marks FM2.
    const QByteArray response = fixture.get("/default.asp?A3=AM2");
    ASSERT_TRUE(fixture.settleReceiver());

    EXPECT_TRUE(fixture.reports().isEmpty());
    EXPECT_EQ(fixture.store().ReadSetting("Station", "Current"), "FM2");
    const QString host = QStringLiteral("127.0.0.1:%1").arg(fixture.webPort);
    EXPECT_EQ(bodyOf(response), pageFor("FM2", host, QString::number(fixture.streamingPort)));
}

TEST_F(ControlPageRequest, PlainVisitWithNoCurrentTunesAm1)
{
    ASSERT_EQ(fixture.start(), std::nullopt);
    // With no Station/Current stored, a plain visit falls back to AM1 and tunes its default
    // frequency 594, giving word 1044, which is 0x0414.
    const QByteArray response = fixture.get("/default.asp");
    ASSERT_TRUE(fixture.settleReceiver());

    EXPECT_EQ(fixture.store().ReadSetting("Station", "Current"), "AM1");
    ASSERT_EQ(fixture.reports().size(), 1);
    EXPECT_EQ(fixture.reports()[0], hex("00 C0 12 04 14 00 00")); // 594 + 450
    // The marked cell is compared as exact Shift_JIS bytes, so any change in the page's spacing or
    // markup breaks this check.
    EXPECT_TRUE(bodyOf(response).contains("<td width='12.5%' ><p align='center'><font color='#FF0000'>\x81\xa3</font>\r\n"
                                          "      \x81\x40</td>\r\n    <td width='12.5%' >\r\n"));
}

TEST_F(ControlPageRequest, HostWithPortGivesTheStreamingPort)
{
    // Streaming/Port 8081 differs from the 8080 in Host, so the page must take the host name from
    // Host and the port from the setting.
    fixture.store().WriteSetting("Streaming", "Port", "8081");
    ASSERT_EQ(fixture.start(), std::nullopt);
    const QByteArray body = bodyOf(fixture.get("/default.asp?F1=FM1", "192.168.0.5:8080"));

    EXPECT_EQ(body, pageFor("FM1", "192.168.0.5:8080", "8081"));
    // Both the http link and the mms link use the Host's name with the streaming port.
    EXPECT_TRUE(body.contains("VALUE='http://192.168.0.5:8081/default.asf'"));
    EXPECT_TRUE(body.contains("<a href='mms://192.168.0.5:8081/default.asf'>"));
}

// A reload is not built again while nothing changed, so what did change must show:
// a hand edit that keeps the file's size and modification time, and another host.
TEST_F(ControlPageRequest, ReloadShowsAHandEditAndTheHostAskedFor)
{
    fixture.store().WriteSetting("Station", "Current", "AM1");
    fixture.store().WriteSetting("Station-2", "Name", "Alpha");
    ASSERT_EQ(fixture.start(), std::nullopt);
    const QString path = fixture.home.filePath("setting.ini");
    // Left alone for an hour, so the program keeps its parse of the file.
    const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    // The call must succeed, or the test could not tell a stale parse from a changed file.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), hourAgo, 0), 0);
    const QByteArray first = bodyOf(fixture.get("/default.asp"));
    ASSERT_TRUE(first.contains(">Alpha</font>")) << first.constData();
    // A second visit with nothing changed gives the same bytes.
    EXPECT_EQ(bodyOf(fixture.get("/default.asp")), first);

    QByteArray text = readFile(path);
    // Alpha and Bravo have five letters each, so the file keeps its size, and the time is set back
    // again, leaving only the content to show the change.
    text.replace("Name=Alpha", "Name=Bravo");
    writeFile(path, text);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), hourAgo, 0), 0);
    const QByteArray edited = bodyOf(fixture.get("/default.asp"));
    EXPECT_TRUE(edited.contains(">Bravo</font>")) << edited.constData();
    EXPECT_FALSE(edited.contains("Alpha"));

    // Another Host must get a page built for it, not the previous page for 127.0.0.1.
    const QByteArray elsewhere = bodyOf(fixture.get("/default.asp", "192.168.0.5:8080"));
    EXPECT_TRUE(elsewhere.contains("VALUE='http://192.168.0.5:")) << elsewhere.constData();
    // The next request with the fixture's usual host gets its own address back, not the one asked
    // for just before.
    EXPECT_TRUE(bodyOf(fixture.get("/default.asp")).contains("VALUE='http://127.0.0.1:"));
}

TEST_F(ControlPageRequest, StationCurrentThatIsNoPresetBuildsNoPage)
{
    // XM9 names no preset, so no page is built: the answer is 404 and nothing is tuned.
    fixture.store().WriteSetting("Station", "Current", "XM9");
    ASSERT_EQ(fixture.start(), std::nullopt);
    EXPECT_TRUE(fixture.get("/default.asp").startsWith("HTTP/1.1 404 "));
    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_TRUE(fixture.reports().isEmpty());
}

TEST_F(ControlPageRequest, UnknownPageIsNotFound)
{
    ASSERT_EQ(fixture.start(), std::nullopt);
    // Only known page names reach the pages; other.asp gets 404 with this exact reason phrase.
    const QByteArray response = fixture.get("/other.asp");
    EXPECT_TRUE(response.startsWith("HTTP/1.1 404 Not found\r\n")) << response.left(100).constData();
    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_TRUE(fixture.reports().isEmpty());
}

} // namespace

namespace {

// The listening page is a page like the others: behind the password, never a file.
TEST_F(ControlPageRequest, ListenPageIsServedBehindThePassword)
{
    fixture.store().WriteSetting("Station", "Current", "FM2");
    ASSERT_EQ(fixture.start(), std::nullopt);
    // listen.html is answered as a page, showing the current key and, in Shift_JIS, a count of 0
    // connections.
    const QByteArray response = fixture.get("/listen.html");
    ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
    EXPECT_TRUE(response.contains("<div class='key'>FM2</div>"));
    EXPECT_TRUE(response.contains(toShiftJis(QStringLiteral("接続数: 0</div>"))));

    // A second connection sends the same request with no Authorization header.
    QTcpSocket anonymous;
    anonymous.connectToHost(QHostAddress::LocalHost, fixture.webPort);
    ASSERT_TRUE(anonymous.waitForConnected(5000));
    anonymous.write("GET /listen.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray refused;
    // Collects reads until the head is complete, as the answer may arrive in more than one piece.
    ASSERT_TRUE(waitUntil([&] {
        refused += anonymous.readAll();
        return refused.contains("\r\n\r\n");
    }));
    // Without credentials the listen page is refused with 401, like the control page.
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 401")) << refused.left(100).constData();
}

} // namespace
