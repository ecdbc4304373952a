// File delivery over loopback: heads, chunks, ranges, the stall time-out and the
// refusals of the program's own files.
#include "WebTestSupport.h"

#include "base/StateFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Every answer carries this Date header, built from the fixture's fixed date, so whole answers can
// be compared byte for byte.
const QByteArray D = QByteArray("Date: ") + WebFixture::Date + "\r\n";

// Produces position-dependent bytes, so a body sent from the wrong offset does not match. Byte i
// is i*7 + i/251, truncated to a char. The i/251 term breaks the 256-byte period of i*7. For
// example, a shift of 256 changes the value by 1792 plus 1 or 2, which is 1 or 2 mod 256, so it is
// never zero.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

class FileDeliveryTest : public ::testing::Test
{
protected:
    // The "Files" Location setting points at a "rec" subfolder. "/Files/..." paths then resolve
    // there, while other paths resolve in the fixture's folder.
    void SetUp() override
    {
        recordings = web.folder() + QStringLiteral("/rec");
        QDir().mkpath(recordings);
        web.settings.WriteSetting(QStringLiteral("Files"), QStringLiteral("Location"), recordings);
    }

    // Each test gets a fresh fixture with its own folder, settings and server.
    WebFixture web;
    QString recordings;
};

TEST_F(FileDeliveryTest, WholeFileFromTheProgramFolder)
{
    const QByteArray bytes = pattern(1000);
    writeFile(web.folder() + QStringLiteral("/radio.gif"), bytes);
    // The ".gif" ending selects image/gif, and an unranged request answers 200 with all 1000
    // bytes.
    EXPECT_EQ(web.exchange(web.get("/radio.gif")),
              "HTTP/1.1 200 OK\r\nServer: Korvanet1.0\r\n" + D
                  + "Content-Length: 1000\r\nContent-Type: image/gif\r\n\r\n" + bytes);
    // A range from byte 0 is the whole file too.
    EXPECT_EQ(web.exchange(web.get("/radio.gif", "Range: bytes=0-\r\n")),
              "HTTP/1.1 200 OK\r\nServer: Korvanet1.0\r\n" + D
                  + "Content-Length: 1000\r\nContent-Type: image/gif\r\n\r\n" + bytes);
}

// range is the Range header value sent. start is the first byte the answer must contain.
struct RangeCase
{
    const char *name;
    int size;
    QByteArray range;
    qint64 start;
};

class RangeTest : public FileDeliveryTest, public ::testing::WithParamInterface<RangeCase>
{
};

// Every range runs to the end of the file. For a file of size N starting at s, Content-Length is
// N-s and Content-Range is "s-(N-1)/N". With "bytes=100-199" on 1000 bytes, the answer still
// carries 900 bytes and "100-999/1000". With "bytes=-500" on 10000 bytes, it starts at 9500 and
// carries 500 bytes.
TEST_P(RangeTest, AnswersPartialContentToTheEnd)
{
    const RangeCase &c = GetParam();
    const QByteArray bytes = pattern(c.size);
    writeFile(recordings + QStringLiteral("/a.wma"), bytes);
    EXPECT_EQ(web.exchange(web.get("/Files/a.wma", "Range: " + c.range + "\r\n")),
              "HTTP/1.1 206 Partial content\r\nServer: Korvanet1.0\r\n" + D + "Content-Length: "
                  + QByteArray::number(c.size - c.start) + "\r\nContent-Range: bytes "
                  + QByteArray::number(c.start) + "-" + QByteArray::number(c.size - 1) + "/"
                  + QByteArray::number(c.size)
                  + "\r\nContent-Type: audio/x-ms-wma\r\n\r\n" + bytes.mid(c.start));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTest,
    ::testing::Values(RangeCase{"from100of1000", 1000, "bytes=100-", 100},
                      RangeCase{"endIsNotRead", 1000, "bytes=100-199", 100},
                      RangeCase{"from5000of10000", 10000, "bytes=5000-", 5000},
                      RangeCase{"from40of100", 100, "bytes=40-", 40},
                      RangeCase{"suffixLast500", 10000, "bytes=-500", 9500}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileDeliveryTest, RangeAtOrPastTheEndIsNotSatisfiable)
{
    writeFile(recordings + QStringLiteral("/a.wma"), pattern(1000));
    const QByteArray expected = "HTTP/1.1 416 Requested Range Not Satisfiable\r\nServer: Korvanet1.0\r\n"
        + D + "Content-Range: bytes */1000\r\nConnection: Close\r\nContent-Length: 0\r\n"
              "Content-Type: text/html\r\n\r\n";
    EXPECT_EQ(web.exchange(web.get("/Files/a.wma", "Range: bytes=1000-\r\n")), expected);
    EXPECT_EQ(web.exchange(web.get("/Files/a.wma", "Range: bytes=5000-\r\n")), expected);
}

TEST_F(FileDeliveryTest, SendsChunksOf2704Bytes)
{
    const QByteArray bytes = pattern(10000);
    // The space in the name is requested as "%20", so the path must be percent-decoded.
    writeFile(recordings + QStringLiteral("/a b.wma"), bytes);
    // Argument 2 of fileChunkSent is taken as the chunk size in the loop below.
    QSignalSpy chunks(web.server.get(), &WebServer::fileChunkSent);
    const QByteArray answer = web.exchange(web.get("/Files/a%20b.wma"));
    EXPECT_TRUE(answer.endsWith("\r\n\r\n" + bytes));
    std::vector<qint64> sizes;
    for (const QList<QVariant> &chunk : chunks)
        sizes.push_back(chunk.at(2).toLongLong());
    // For 10000 bytes, three full chunks of 2704 bytes make 8112, and the remaining 1888 bytes
    // form the last chunk.
    EXPECT_EQ(sizes, (std::vector<qint64>{2704, 2704, 2704, 1888}));
}

// The head must announce 20000 bytes even though the file grows when the answer starts, and the
// body must be exactly the original bytes. 20000 bytes make 8 chunks, since 7*2704 = 18928 and the
// last chunk holds 1072. Growth after the head and after each chunk gives 20000 + 3000*9 = 47000
// bytes.
TEST_F(FileDeliveryTest, FileThatGrowsDuringTheTransferIsSentAsAnnounced)
{
    const QString name = recordings + QStringLiteral("/recording.wma");
    const QByteArray bytes = pattern(20000);
    writeFile(name, bytes);
    // A recording in progress: the file grows while it is being sent.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::Append));
    const auto grow = [&file] {
        file.write(QByteArray(3000, 'g'));
        file.flush();
    };
    // Using &file as context ties the connections to the QFile, so they end when it is destroyed
    // at the end of the test.
    QObject::connect(web.server.get(), &WebServer::fileAnswerStarting, &file, grow);
    QObject::connect(web.server.get(), &WebServer::fileChunkSent, &file, grow);
    EXPECT_EQ(web.exchange(web.get("/Files/recording.wma")),
              "HTTP/1.1 200 OK\r\nServer: Korvanet1.0\r\n" + D
                  + "Content-Length: 20000\r\nContent-Type: audio/x-ms-wma\r\n\r\n" + bytes);
    EXPECT_EQ(file.size(), 20000 + 3000 * 9); // after the head and after each of 8 chunks

    // The same from an offset: up to the size the head announced.
    const QByteArray before = readFile(name);
    const QByteArray ranged = web.exchange(web.get("/Files/recording.wma", "Range: bytes=19000-\r\n"));
    EXPECT_TRUE(ranged.contains("\r\nContent-Length: " + QByteArray::number(before.size() - 19000)
                                + "\r\n"));
    EXPECT_TRUE(ranged.endsWith("\r\n\r\n" + before.mid(19000)));
    // The answer length is exactly the head plus the announced bytes, so none of the bytes
    // appended during this transfer get through.
    EXPECT_EQ(ranged.size(), ranged.indexOf("\r\n\r\n") + 4 + before.size() - 19000);
    EXPECT_GT(file.size(), before.size());
}

// A recording in progress, larger than what goes to the kernel at once: it grows after
// the head and after every chunk, and exactly the announced bytes arrive.
struct GrowingCase
{
    // start 0 means no Range header is sent. Otherwise it is the open-ended range start.
    const char *name;
    int size;
    qint64 start;
};

class GrowingFileTest : public FileDeliveryTest, public ::testing::WithParamInterface<GrowingCase>
{
};

TEST_P(GrowingFileTest, IsDeliveredAsAnnounced)
{
    const GrowingCase &c = GetParam();
    const QString name = recordings + QStringLiteral("/recording.wma");
    const QByteArray bytes = pattern(c.size);
    writeFile(name, bytes);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::Append));
    const auto grow = [&file] {
        file.write(QByteArray(5000, 'g'));
        file.flush();
    };
    QObject::connect(web.server.get(), &WebServer::fileAnswerStarting, &file, grow);
    QObject::connect(web.server.get(), &WebServer::fileChunkSent, &file, grow);
    QSignalSpy chunks(web.server.get(), &WebServer::fileChunkSent);

    // Sending a Range header only when start is non-zero keeps the OneWrite and ManyWrites cases
    // as plain 200 answers.
    const QByteArray range = c.start > 0 ? "Range: bytes=" + QByteArray::number(c.start) + "-\r\n" : QByteArray();
    const QByteArray answer = web.exchange(web.get("/Files/recording.wma", range));
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n") + 4;
    // indexOf returns -1 when no blank line exists, which would make bodyAt 3. This assert stops
    // the checks from reading a missing body.
    ASSERT_GT(bodyAt, 4);
    EXPECT_TRUE(answer.left(bodyAt).contains("\r\nContent-Length: " + QByteArray::number(c.size - c.start) + "\r\n"))
        << answer.left(bodyAt).toStdString();
    EXPECT_EQ(answer.size() - bodyAt, c.size - c.start);
    EXPECT_TRUE(answer.mid(bodyAt) == bytes.mid(c.start));
    // Progress still counts in chunks of 2704 bytes.
    EXPECT_EQ(chunks.count(), (c.size - c.start + 2703) / 2704);
    // The file grows once at the head and once after each chunk. For OneWrite that is 20000 +
    // 5000*9.
    EXPECT_EQ(file.size(), c.size + 5000 * (1 + chunks.count()));
}

// For ManyWritesFromAnOffset, the announced body is 1048699 - 300001 = 748698 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, GrowingFileTest,
                         ::testing::Values(GrowingCase{"OneWrite", 20000, 0},
                                           GrowingCase{"ManyWrites", 1024 * 1024 + 123, 0},
                                           GrowingCase{"ManyWritesFromAnOffset", 1024 * 1024 + 123, 300001}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileDeliveryTest, ContentTypeByEnding)
{
    // Endings are matched without regard to case, as "a.MP3" shows. Only .exe and .zip add
    // "Accept-Ranges: bytes". "a.asp.bak" is judged by its last ending and, like ".txt", falls
    // back to text/html.
    const std::pair<const char *, QByteArray> cases[] = {
        {"a.wmv", "Content-Type: video/x-ms-wmv"},
        {"a.MP3", "Content-Type: audio/mpeg"},
        {"a.mpg", "Content-Type: video/mpg"},
        {"a.jpg", "Content-Type: image/jpeg"},
        {"a.bmp", "Content-Type: image/bmp"},
        {"a.png", "Content-Type: image/png"},
        {"a.mpeg", "Content-Type: video/mpeg"},
        {"a.exe", "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes"},
        {"a.zip", "Content-Type: application/x-zip-compressed\r\nAccept-Ranges: bytes"},
        {"a.asp.bak", "Content-Type: text/html"},
        {"a.txt", "Content-Type: text/html"},
    };
    for (const auto &[name, type] : cases) {
        // Each file holds the single byte "x", so every answer has Content-Length 1 and ends in
        // "x".
        writeFile(web.folder() + QLatin1Char('/') + QLatin1String(name), "x");
        EXPECT_EQ(web.exchange(web.get(QByteArray("/") + name)),
                  "HTTP/1.1 200 OK\r\nServer: Korvanet1.0\r\n" + D + "Content-Length: 1\r\n" + type
                      + "\r\n\r\nx")
            << name;
    }
}

// The files hold "secret" and sit in the folder that serves plain paths. The paths try upper case,
// "..", percent-encoded dots, the real "rec" folder name and a temporary-suffix sibling.
// "outside.gif" is an ordinary image that would be served at "/outside.gif", so reaching it
// through "/Files/.." must still be refused.
TEST_F(FileDeliveryTest, RefusesTraversalAndTheProgramsOwnFiles)
{
    const char *names[] = {"setting.ini", "recorded.ini", "reserve_day.dat", "reserve_week.dat",
                           "registry.ini", "korvanet.lock", "korvanet", "Mp3Forge",
                           "setting.ini.a1B2c3"};
    for (const char *name : names)
        writeFile(web.folder() + QLatin1Char('/') + QLatin1String(name), "secret");
    writeFile(web.folder() + QStringLiteral("/outside.gif"), "outside");
    const QByteArray paths[] = {
        "/setting.ini", "/SETTING.INI", "/recorded.ini", "/reserve_day.dat", "/reserve_week.dat",
        "/registry.ini", "/korvanet.lock", "/setting.ini.a1B2c3",
        "/Files/../setting.ini", "/Files/../outside.gif", "/Files/%2e%2e/outside.gif",
        "/rec/../setting.ini", "/Files/setting.ini"};
    const QByteArray notFound = "HTTP/1.1 404 Object Not Found\r\n";
    for (const QByteArray &path : paths) {
        const QByteArray answer = web.exchange(web.get(path));
        EXPECT_TRUE(answer.startsWith(notFound)) << path.constData();
        EXPECT_FALSE(answer.contains("secret")) << path.constData();
        EXPECT_FALSE(answer.contains("outside")) << path.constData();
    }
}

// Every name of the program's own list, however it is asked for, in either folder.
TEST_F(FileDeliveryTest, RefusesEveryListedStateFileAndExecutable)
{
    const QByteArray notFound = "HTTP/1.1 404 Object Not Found\r\n";
    // Each listed name is asked for four ways: as written, in upper case, under "/Files", and with
    // a temporary suffix. It is written into both folders so that a 404 comes from refusal rather
    // than from absence.
    for (const QString &name : StateFileNames + ExecutableNames) {
        const struct
        {
            QString file;   // written in both folders
            QByteArray path; // asked for
        } asks[] = {
            {name, "/" + name.toUtf8()},
            {name.toUpper(), "/" + name.toUpper().toUtf8()},
            {name, "/Files/" + name.toUtf8()},
            {name + ".a1B2c3", "/" + name.toUtf8() + ".a1B2c3"},
        };
        for (const auto &ask : asks) {
            // Executables are skipped for the suffixed ask.
            if (ExecutableNames.contains(name) && ask.file.endsWith(".a1B2c3"))
                continue; // only the state files have temporary siblings
            writeFile(web.folder() + QLatin1Char('/') + ask.file, "secret");
            writeFile(recordings + QLatin1Char('/') + ask.file, "secret");
            const QByteArray answer = web.exchange(web.get(ask.path));
            // A name without a dot is a bare address, which is never a file either.
            if (StateFileNames.contains(name)) {
                EXPECT_TRUE(answer.startsWith(notFound)) << ask.path.constData();
            }
            EXPECT_FALSE(answer.contains("secret")) << ask.path.constData();
            // Both copies are removed so that the next ask starts from folders without this file.
            QFile::remove(web.folder() + QLatin1Char('/') + ask.file);
            QFile::remove(recordings + QLatin1Char('/') + ask.file);
        }
    }
}

// The HTTPS port's keys: the program's own folder of them, and the owner's key file,
// by any path and through any link.
TEST_F(FileDeliveryTest, TheHttpsKeysAreNeverServed)
{
    // There are three ways to reach a key. One is the program's own "tls" folder. Another is the
    // owner key named by the TLS/Key setting, which lies inside the recordings folder that
    // "/Files" serves. The third is links: "linked.wma" points at the own key, and "keys" is a
    // folder link to "tls". The paths add upper case, "..", and a percent-encoded letter.
    const QString home = web.folder();
    QDir().mkpath(home + QStringLiteral("/tls"));
    writeFile(home + QStringLiteral("/tls/key.pem"), "secret-own-key");
    writeFile(recordings + QStringLiteral("/owner.key"), "secret-owner-key");
    web.settings.WriteSetting(QStringLiteral("TLS"), QStringLiteral("Key"), recordings + QStringLiteral("/owner.key"));
    QFile::link(home + QStringLiteral("/tls/key.pem"), recordings + QStringLiteral("/linked.wma"));
    QFile::link(home + QStringLiteral("/tls"), home + QStringLiteral("/keys"));
    for (const QByteArray path : {"/tls/key.pem", "/TLS/key.pem", "/Files/../tls/key.pem", "/%74ls/key.pem",
                                  "/keys/key.pem", "/Files/linked.wma", "/Files/owner.key"}) {
        const QByteArray answer = web.exchange(web.get(path));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404 Object Not Found\r\n")) << path.constData();
        EXPECT_FALSE(answer.contains("secret")) << path.constData();
    }
}

TEST_F(FileDeliveryTest, LinksAreServedOnlyToFilesInsideTheirFolder)
{
    const QString home = web.folder();
    // Puts a marker into the settings, so that a leak of the settings file through "conf.gif" or
    // "rec/state.wma" would show up as "hash-secret".
    web.settings.WriteSetting(QStringLiteral("Auth"), QStringLiteral("Pass"), QStringLiteral("hash-secret"));
    QDir().mkpath(home + QStringLiteral("/img"));
    QDir().mkpath(home + QStringLiteral("/rec2"));
    writeFile(home + QStringLiteral("/img/radio.gif"), "gif-bytes");
    writeFile(home + QStringLiteral("/rec2/x.wma"), "rec2-bytes");
    writeFile(recordings + QStringLiteral("/a.wma"), "wma-bytes");

    // A link is served only when its target stays inside the folder its path is served from.
    // "logo.gif" reaches a file in "img" and is served. "rec/alias.wma" stays in "rec" and is
    // served. "rec/logo.gif" is refused even though its target lies inside the program folder,
    // because the target is outside "rec".
    const struct
    {
        const char *link;   // below the program folder
        const char *target;
        QByteArray path;
        QByteArray served;  // empty: 404
    } cases[] = {
        {"conf.gif", "setting.ini", "/conf.gif", {}},
        {"rec/state.wma", "../setting.ini", "/Files/state.wma", {}},
        {"lock.gif", "korvanet.lock", "/lock.gif", {}},
        {"passwd.gif", "/etc/passwd", "/passwd.gif", {}},
        {"etcdir", "/etc", "/etcdir/ld.so.conf", {}},
        // "rec2" starts like "rec" but is not inside it.
        {"rec/x.wma", "../rec2/x.wma", "/Files/x.wma", {}},
        {"rec/logo.gif", "../img/radio.gif", "/Files/logo.gif", {}},
        {"logo.gif", "img/radio.gif", "/logo.gif", "gif-bytes"},
        {"rec/alias.wma", "a.wma", "/Files/alias.wma", "wma-bytes"},
    };
    // The lock file exists, so "lock.gif" points at a real file and must still be refused.
    writeFile(home + QStringLiteral("/korvanet.lock"), "1234\nhost\n");
    // The etcdir case relies on this file existing on the host. Its content is also checked
    // against every refused answer.
    const QByteArray etcFile = readFile(QStringLiteral("/etc/ld.so.conf"));
    ASSERT_FALSE(etcFile.isEmpty());
    // QFile::link takes the target first and the link's path second. Relative targets such as
    // "../setting.ini" resolve from the link's own folder.
    for (const auto &c : cases)
        ASSERT_TRUE(QFile::link(QLatin1String(c.target), home + QLatin1Char('/') + QLatin1String(c.link)))
            << c.link;

    for (const auto &c : cases) {
        const QByteArray answer = web.exchange(web.get(c.path));
        // An empty served value stands for 404. "-bytes" covers all three fixture files, and
        // "root:" covers the passwd target.
        if (c.served.isEmpty()) {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 404 Object Not Found\r\n")) << c.path.constData();
            EXPECT_FALSE(answer.contains("hash-secret")) << c.path.constData();
            EXPECT_FALSE(answer.contains("root:")) << c.path.constData();
            EXPECT_FALSE(answer.contains("-bytes")) << c.path.constData();
            EXPECT_FALSE(answer.contains(etcFile)) << c.path.constData();
        } else {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << c.path.constData();
            EXPECT_TRUE(answer.endsWith("\r\n\r\n" + c.served)) << c.path.constData();
        }
    }

    // A recordings folder that is itself a link serves what lies inside its target.
    ASSERT_TRUE(QFile::link(recordings, home + QStringLiteral("/reclink")));
    web.settings.WriteSetting(QStringLiteral("Files"), QStringLiteral("Location"),
                              home + QStringLiteral("/reclink"));
    EXPECT_TRUE(web.exchange(web.get("/Files/a.wma")).endsWith("\r\n\r\nwma-bytes"));
    EXPECT_TRUE(web.exchange(web.get("/Files/x.wma")).startsWith("HTTP/1.1 404 Object Not Found\r\n"));
}

TEST_F(FileDeliveryTest, ClientThatStopsReadingIsCut)
{
    // The stall limit is 200 ms, and the file is 32 MiB so the socket buffers cannot absorb the
    // whole answer.
    web.server->setStallTimeout(std::chrono::milliseconds(200));
    writeFile(recordings + QStringLiteral("/big.wma"), QByteArray(32 * 1024 * 1024, 'x'));
    QSignalSpy stalled(web.server.get(), &WebServer::fileTransferStalled);
    auto client = connectTo(web.server->WebPort());
    // Qt stops reading from the socket once its one-byte buffer is full. The small receive buffer
    // then makes the server's writes back up quickly.
    client->setReadBufferSize(1); // stops taking data off the network
    client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    client->write(web.get("/Files/big.wma"));
    // The test waits up to 20000 ms for one stall signal, then for the server to close the
    // connection.
    ASSERT_TRUE(waitUntil([&] { return stalled.count() == 1; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return web.server->openConnections() == 0; }));
}

TEST_F(FileDeliveryTest, SlowDownloadOutlastsTheRequestTimeout)
{
    // Once the request is complete only the stall time-out governs the transfer.
    web.server->setRequestTimeout(std::chrono::milliseconds(50));
    const QByteArray bytes = pattern(8 * 1024 * 1024);
    writeFile(recordings + QStringLiteral("/big.wma"), bytes);
    QSignalSpy chunks(web.server.get(), &WebServer::fileChunkSent);
    auto client = connectTo(web.server->WebPort());
    client->setReadBufferSize(1); // a slow reader
    client->write(web.get("/Files/big.wma"));
    ASSERT_TRUE(waitUntil([&] { return chunks.count() > 0; }));
    // The predicate never holds, so this call simply runs the event loop for 300 ms.
    waitUntil([] { return false; }, 300); // several request time-outs
    EXPECT_EQ(web.server->openConnections(), 1);
    client->setReadBufferSize(0);
    EXPECT_TRUE(readToClose(*client).endsWith("\r\n\r\n" + bytes));
}

TEST_F(FileDeliveryTest, PeerThatLeavesMidFileFreesItsSlot)
{
    writeFile(recordings + QStringLiteral("/big.wma"), QByteArray(8 * 1024 * 1024, 'x'));
    auto client = connectTo(web.server->WebPort());
    client->write(web.get("/Files/big.wma"));
    ASSERT_TRUE(waitUntil([&] { return client->bytesAvailable() > 0; }));
    // abort drops the connection at once. The server must notice this mid-file and bring its open
    // connection count back to zero.
    client->abort();
    EXPECT_TRUE(waitUntil([&] { return web.server->openConnections() == 0; }));
}

} // namespace
