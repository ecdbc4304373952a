// Requests another site's page makes a browser send, with the password the browser
// saved: every page that changes something answers them without acting, while this
// site's own pages, players and scripts act as before. Deletions come only by POST.
#include "CoreFixture.h"

#include "app/StationNames.h"
#include "app/EncodingRun.h"
#include "base/ShiftJis.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// One line of reserve_day.dat in Shift_JIS: a start of 2026/12/20 21:00, an end an hour later,
// station AM1 and an empty last field. bookReservation writes it, and reservationGone looks for
// its start text.
const QString DayLine = QStringLiteral("\"2026/12/20 21:00\",\"2026/12/20 22:00\",\"AM1\",\"\"\r\n");

// Text the way a browser on a Shift_JIS page puts it in a form or query: first converted to
// Shift_JIS, then percent-encoded. The server then gets the same bytes a real button press
// carries.
QByteArray encoded(const QString &text)
{
    return toShiftJis(text).toPercentEncoding();
}

// Who a request says made it.
struct Sender
{
    const char *name;
    QByteArray headers; // "{OWN}" stands for http://127.0.0.1:<web port>
    // Whether the test expects the request to act. The three senders that act name no site or this
    // site. The four that do not act name another site or say the fetch is cross-site.
    bool acts;
};

// The last but one sender pairs another site's Origin with this site's Referer and still must not
// act, so a matching Referer does not outweigh a foreign Origin.
const Sender Senders[] = {
    {"no header (a player, a script, the player window)", "", true},
    {"this site's Origin", "Origin: {OWN}\r\n", true},
    {"this site's Referer", "Referer: {OWN}/default.asp\r\n", true},
    {"another site's Origin", "Origin: http://evil.example\r\n", false},
    {"another site's Referer", "Referer: http://other.example/page.html?x=1\r\n", false},
    {"another site's Origin, this site's Referer", "Origin: http://evil.example\r\nReferer: {OWN}/\r\n", false},
    {"a cross-site fetch that names no origin", "Sec-Fetch-Site: cross-site\r\n", false},
};

// A request that changes something when it acts.
struct Action
{
    const char *name;
    QByteArray method;
    QString path;
    QByteArray body;
    // Resets the state so that done() is false before the request. It runs again for every sender.
    std::function<void()> prepare;
    std::function<bool()> done; // the change the request asks for has happened
    // The status line a refused request must start with. Most pages still answer 200 with their
    // page, while the stream action overrides this with 403.
    QByteArray refusedStatus = "HTTP/1.1 200 OK\r\n";
};

class CrossSiteRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Pins the fixture's clock at 2026/12/13 09:30, before the 2026/12/20 reservation the
        // tests delete and the 2027/01/05 one they book.
        fixture.clock.setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        // No capture device: a broadcast that a request starts fails at once, and says so.
        fixture.store().WriteSetting("Device", "Audio", "no-such-device");
        ASSERT_TRUE(QDir(fixture.home.path()).mkpath("rec"));
        // The rec folder must exist before start(), which returns an empty optional when the core
        // has come up; otherwise the test stops here.
        ASSERT_EQ(fixture.start(), std::nullopt);
    }

    QByteArray own() const { return "http://127.0.0.1:" + QByteArray::number(fixture.webPort); }

    // Builds the raw request by hand so that each header is exactly the one the test names. It
    // writes the request line, Host, the saved password as Basic authorization and the sender's
    // headers. For POST it adds a form Content-Type and a Content-Length, which is 6 for the body
    // "A3=AM3". A blank line then separates the headers from the body.
    QByteArray send(const QByteArray &method, const QString &path, QByteArray headers, const QByteArray &body = {})
    {
        headers.replace("{OWN}", own());
        QByteArray request = method + ' ' + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:"
                             + QByteArray::number(fixture.webPort) + "\r\n"
                             + basicAuthorization("radio", "secret") + "\r\n" + headers;
        if (method == "POST")
            request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                       + QByteArray::number(body.size()) + "\r\n";
        return httpExchange(fixture.webPort, request + "\r\n" + body);
    }

    QString rec(const QString &name) const { return fixture.home.filePath("rec/" + name); }
    QString dayFile() const { return fixture.home.filePath("reserve_day.dat"); }
    // A recording the page lists: its file in rec and its section in recorded.ini.
    void addRecording()
    {
        writeFile(rec("a.wma"), "audio");
        fixture.store().WriteRecorded("a.wma", "Start", "2026/12/01 20:00");
    }
    bool recordingGone() const { return !QFile::exists(rec("a.wma")); }
    void bookReservation() { writeFile(dayFile(), toShiftJis(DayLine)); }
    bool reservationGone() const { return !readFile(dayFile()).contains("2026/12/20 21:00"); }
    void stopStation() { fixture.store().WriteSetting("Station", "Current", "FM2"); }
    bool tunedAm3() const { return fixture.store().ReadSetting("Station", "Current") == "AM3"; }

    // Builds nine actions, and the test tries each with all seven senders. Booking empties the day
    // file first, so the 2027/01/05 08:00 line can only come from the request under test.
    std::vector<Action> actions()
    {
        // Form bodies percent-encoded as a browser posts them. B1 carries the submit button's
        // value, and Reserve names the reservation by its start.
        const QByteArray deleteFile = "C1=a.wma&B1=" + encoded("選択行を削除");
        const QByteArray deleteReservation = "Reserve=" + encoded("2026/12/20 21:00") + "&B1=" + encoded("削除");
        const auto nothing = [] {};
        // A broadcast counts as started only if startFinished fired since startsBefore was taken,
        // just before this request. The spy must exist before any done() is called.
        const auto broadcastStarted = [this] { return startFinished->size() > startsBefore; };
        return {
            {"delete a recording", "POST", "/filelist.asp", deleteFile, [this] { addRecording(); },
             [this] { return recordingGone(); }},
            {"delete a reservation", "POST", "/reserves.asp", deleteReservation, [this] { bookReservation(); },
             [this] { return reservationGone(); }},
            {"book a reservation", "POST", "/reserves.asp",
             "R1=Single&Year=2027&Month=01&Date=05&Hour=08&Min=00&HourE=09&MinE=00&R2=V2&T1=&B1=" + encoded("追加"),
             [this] { writeFile(dayFile(), {}); },
             [this] { return readFile(dayFile()).contains("2027/01/05 08:00"); }},
            {"store a preset", "GET", "/preset.asp?A1=600", {},
             [this] { fixture.store().WriteSetting("Preset", "AM1", "594"); },
             [this] { return fixture.store().ReadSetting("Preset", "AM1") == "600"; }},
            {"store the station names", "GET", "/preset.asp?A1n=Mine&set=" + QString::fromLatin1(encoded("設定")), {},
             [this] { fixture.core->stationNames().setNames({}); },
             [this] { return fixture.core->stationNames().name(0) == "Mine"; }},
            {"tune by the control page", "GET", "/default.asp?A3=AM3", {}, [this] { stopStation(); },
             [this] { return tunedAm3(); }},
            {"tune by the listening page", "POST", "/listen.html", "A3=AM3", [this] { stopStation(); },
             [this] { return tunedAm3(); }},
            {"start the broadcast by the control page", "GET", "/default.asp", {}, nothing, broadcastStarted},
            {"start the broadcast by the stream", "GET", "/listen.mp3", {}, nothing, broadcastStarted,
             "HTTP/1.1 403 Forbidden\r\n"},
        };
    }

    CoreFixture fixture;
    // Created in the test body, once the core's EncodingRun exists; broadcastStarted reads it.
    std::unique_ptr<QSignalSpy> startFinished;
    // The number of startFinished signals seen before the current request, taken again for each
    // action and sender.
    qsizetype startsBefore = 0;
};

TEST_F(CrossSiteRequest, OnlyThisSitesPagesPlayersAndScriptsAct)
{
    EncodingRun &run = fixture.core->encodingRun();
    // The spy is in place before the first request, so no start signal can be missed.
    startFinished = std::make_unique<QSignalSpy>(&run, &EncodingRun::startFinished);
    LogCapture log("web");
    for (const Action &action : actions()) {
        for (const Sender &sender : Senders) {
            SCOPED_TRACE(std::string(action.name) + ", " + sender.name);
            action.prepare();
            startsBefore = startFinished->size();
            // Guards the prepare step: if done() were already true, an acting request would pass
            // without having changed anything.
            ASSERT_FALSE(action.done());
            // Per the comment below, a start under way holds the start button, so true here means
            // nothing from an earlier round is still starting.
            ASSERT_TRUE(run.Command2Enabled());
            // What an earlier tune still writes to the receiver is not this request's.
            ASSERT_TRUE(fixture.settleReceiver());
            // Counted after settling, so only writes that this request causes can change the
            // count.
            const qsizetype reportsBefore = fixture.reports().size();

            const QByteArray response = send(action.method, action.path, sender.headers, action.body);

            if (sender.acts) {
                // An acting request is waited on, because its effect, such as a broadcast start,
                // can come after the response.
                EXPECT_TRUE(waitUntil(action.done));
                // A broadcast the request started has failed for want of a device before the next one.
                EXPECT_TRUE(waitUntil([&] { return run.Command2Enabled(); }));
                continue;
            }
            // A refused request still gets an answer: 200 with the page for most actions, 403 for
            // the stream.
            EXPECT_TRUE(response.startsWith(action.refusedStatus)) << response.left(200).constData();
            // A start under way holds the start button; one that ended has said so.
            EXPECT_TRUE(run.Command2Enabled());
            EXPECT_EQ(startFinished->size(), startsBefore);
            EXPECT_FALSE(action.done());
            // Settling again gives any tune this request started time to reach the receiver before
            // the counts are compared.
            ASSERT_TRUE(fixture.settleReceiver());
            EXPECT_EQ(fixture.reports().size(), reportsBefore) << "the receiver was tuned";
        }
    }
    // One line for each other site, however many of its requests came.
    for (const char *site : {"http://evil.example", "http://other.example",
                             "an unnamed site (Sec-Fetch-Site: cross-site)"})
        EXPECT_EQ(log.count(QStringLiteral("by a page of %1,").arg(QLatin1String(site))), 1) << site;
    // Nine actions times four refusing senders make 36 refused requests, yet only three lines
    // mention "by a page of". evil.example appears in two senders and is still logged once.
    EXPECT_EQ(log.count("by a page of"), 3) << log.lines().join('\n').toStdString();
}

// Only senders that act are tried, so each GET is judged on its method alone. Three senders times
// two cases make six requests, each carrying a whole deletion form in its query.
TEST_F(CrossSiteRequest, DeletionsByGetDeleteNothing)
{
    const struct
    {
        const char *name;
        QString path;
        std::function<void()> prepare;
        std::function<bool()> done;
    } cases[] = {
        {"a recording", "/filelist.asp?C1=a.wma&B1=" + QString::fromLatin1(encoded("選択行を削除")),
         [this] { addRecording(); }, [this] { return recordingGone(); }},
        {"a reservation",
         "/reserves.asp?Reserve=" + QString::fromLatin1(encoded("2026/12/20 21:00")) + "&B1="
             + QString::fromLatin1(encoded("削除")),
         [this] { bookReservation(); }, [this] { return reservationGone(); }},
    };
    LogCapture log("web");
    for (const auto &c : cases) {
        for (const Sender &sender : Senders) {
            if (!sender.acts)
                continue; // refused as another site's anyway
            SCOPED_TRACE(std::string(c.name) + ", " + sender.name);
            c.prepare();
            const QByteArray response = send("GET", c.path, sender.headers);
            // The page is shown: a link is still a link.
            EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
            // The recording or the reservation is still there after the GET.
            EXPECT_FALSE(c.done());
        }
    }
    // An image tag cannot flood the log either.
    EXPECT_EQ(log.count("asked to delete by GET"), 1) << log.lines().join('\n').toStdString();
}

// Fifty identical posts with one foreign Origin: none of them deletes the recording, and only one
// line is logged.
TEST_F(CrossSiteRequest, AFloodFromOneSiteIsLoggedOnce)
{
    addRecording();
    LogCapture log("web");
    for (int n = 0; n < 50; ++n)
        send("POST", "/filelist.asp", "Origin: http://evil.example\r\n", "C1=a.wma&B1=" + encoded("選択行を削除"));
    EXPECT_FALSE(recordingGone());
    EXPECT_EQ(log.count("by a page of http://evil.example,"), 1);
    // The line says what came, from whom, and what was done.
    const QString line = log.lines().filter("evil.example").value(0);
    EXPECT_TRUE(line.startsWith("/filelist.asp from 127.0.0.1 was made by a page of http://evil.example,"))
        << line.toStdString();
    EXPECT_TRUE(line.contains("answered without acting on it")) << line.toStdString();
}

} // namespace
