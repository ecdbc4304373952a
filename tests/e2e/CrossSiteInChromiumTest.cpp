// Another site's page in a real browser that holds the password for the radio's
// pages: headless Chromium, with the user logged in, visits a page on another port
// (another origin) that deletes, stores, tunes and plays through the browser. Nothing
// happens, and one line names the site; the radio's own pages still do all of it.
#include "CoreFixture.h"
#include "WebDriver.h"

#include "app/EncodingRun.h"
#include "base/ShiftJis.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// A site of someone else's: every request gets the same page.
class OtherSite
{
public:
    explicit OtherSite(const QByteArray &page)
        : m_response("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                     + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->peek(1 << 16).contains("\r\n\r\n"))
                        return;
                    socket->readAll();
                    socket->write(m_response);
                    socket->disconnectFromHost();
                });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_response;
};

// Two images, a player, a posted form and a script's fetch, each aimed at the radio;
// the title turns "done" once every one of them has had its answer.
QByteArray forgingPage(quint16 radioPort)
{
    const QString radio = QStringLiteral("http://127.0.0.1:%1").arg(radioPort);
    const QString deleteButton = QString::fromLatin1(toShiftJis(QStringLiteral("選択行を削除")).toPercentEncoding());
    return QStringLiteral(
               "<html><head><meta charset='utf-8'><title>loading</title></head><body>"
               "<iframe name='f' id='f'></iframe>"
               "<form id='x' method='POST' action='%1/filelist.asp' target='f' accept-charset='Shift_JIS'>"
               "<input name='C1' value='a.wma'><input name='B1' value='選択行を削除'></form>"
               "<script>var left=5;function one(){if(--left==0)document.title='done';}"
               "function img(u){var i=new Image();i.onload=i.onerror=one;i.src=u;}"
               "img('%1/preset.asp?A1=600');"
               "img('%1/filelist.asp?C1=b.wma&B1=%2');"
               "var a=new Audio();a.onerror=one;a.src='%1/listen.mp3';"
               "document.getElementById('f').onload=one;document.getElementById('x').submit();"
               "fetch('%1/default.asp?A3=AM3',{mode:'no-cors',credentials:'include'}).then(one,one);"
               "</script></body></html>")
        .arg(radio, deleteButton)
        .toUtf8();
}

QString title(WebDriver &browser)
{
    return browser.script(QStringLiteral("return document.title;")).toString();
}

TEST(CrossSiteInChromium, AnotherSitesPageChangesNothingAndTheOwnPagesStillDo)
{
    if (!QFile::exists(ChromiumPath) || !QFile::exists(DriverPath))
        GTEST_SKIP() << "Chromium and ChromeDriver are not installed (scripts/setup browser)";
    CoreFixture fixture;
    SettingsStore store = fixture.store();
    store.WriteSetting("Device", "Audio", "no-such-device");
    store.WriteSetting("Preset", "AM1", "594");
    store.WriteSetting("Station", "Current", "FM2");
    ASSERT_TRUE(QDir(fixture.home.path()).mkpath("rec"));
    const auto recording = [&](const QString &name) { return fixture.home.filePath("rec/" + name); };
    for (const QString name : {"a.wma", "b.wma", "c.wma"}) {
        writeFile(recording(name), "audio");
        store.WriteRecorded(name, "Start", "2026/12/01 20:00");
    }
    ASSERT_EQ(fixture.start(), std::nullopt);
    EncodingRun &run = fixture.core->encodingRun();
    QSignalSpy starts(&run, &EncodingRun::startFinished);
    OtherSite other(forgingPage(fixture.webPort));
    LogCapture log("web");

    WebDriver browser;
    ASSERT_TRUE(browser.startBrowser()) << browser.lastError().toStdString();
    // The user logs in; the browser keeps the password for the radio's origin.
    browser.open(QStringLiteral("http://radio:secret@127.0.0.1:%1/filelist.asp").arg(fixture.webPort));
    ASSERT_EQ(title(browser), QStringLiteral("Korvanet_録音ファイルのリスト"));

    browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(other.port()));
    ASSERT_TRUE(waitUntil([&] { return title(browser) == QLatin1String("done"); }, 20000))
        << "the other site's requests were not all answered";
    EXPECT_TRUE(QFile::exists(recording("a.wma"))) << "a posted form deleted a recording";
    EXPECT_TRUE(QFile::exists(recording("b.wma"))) << "an image deleted a recording";
    EXPECT_EQ(store.ReadSetting("Preset", "AM1"), "594");
    EXPECT_EQ(store.ReadSetting("Station", "Current"), "FM2");
    EXPECT_TRUE(run.Command2Enabled());
    EXPECT_EQ(starts.size(), 0) << "the broadcast was started";
    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_TRUE(fixture.reports().isEmpty()) << "the receiver was tuned";
    const QString site = QStringLiteral("by a page of http://127.0.0.1:%1,").arg(other.port());
    EXPECT_EQ(log.count(site), 1) << log.lines().join('\n').toStdString();

    // The radio's own pages: the file list's form, the preset form, a preset button.
    browser.open(QStringLiteral("http://127.0.0.1:%1/filelist.asp").arg(fixture.webPort));
    browser.script(QStringLiteral("document.querySelector(\"input[value='c.wma']\").checked=true;"
                                  "document.querySelector(\"input[name='B1']\").click();"));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(recording("c.wma")); }, 10000)) << "the form deleted nothing";
    browser.open(QStringLiteral("http://127.0.0.1:%1/preset.asp").arg(fixture.webPort));
    browser.script(QStringLiteral("document.querySelector(\"input[name='A1']\").value='700';"
                                  "document.querySelector(\"input[name='set']\").click();"));
    EXPECT_TRUE(waitUntil([&] { return store.ReadSetting("Preset", "AM1") == "700"; }, 10000));
    browser.open(QStringLiteral("http://127.0.0.1:%1/default.asp").arg(fixture.webPort));
    const QString am3 = browser.find(QStringLiteral("input[name='A3']"));
    ASSERT_FALSE(am3.isEmpty()) << browser.lastError().toStdString();
    browser.click(am3);
    EXPECT_TRUE(waitUntil([&] { return store.ReadSetting("Station", "Current") == "AM3"; }, 10000));
    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_FALSE(fixture.reports().isEmpty());
    EXPECT_EQ(log.count("by a page of"), 1) << log.lines().join('\n').toStdString();
}

} // namespace
