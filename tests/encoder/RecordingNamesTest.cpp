/*
 * Checks the encoder's pure helpers: recording file names built from a timestamp and made unique
 * in a folder, section and station labels, mmsh chunk framing and ASF packet sizes, tolerant
 * parsing of stream requests, and resolving a configured device name to a capture input.
 * Uniqueness is tested against real files and links in temporary folders, one fresh folder per
 * case, so no case sees another's files.
 */
#include "encoder/AsfLayout.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/RecordingNames.h"
#include "encoder/StreamRequest.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanet;

TEST(RecordingNames, FdateAndUniqueNames)
{
    const QDateTime when(QDate(2016, 2, 10), QTime(21, 5, 30));
    // The seconds are dropped: 21:05:30 becomes "21h05m", followed by a trailing underscore.
    EXPECT_EQ(Fdate(when), QStringLiteral("2016-02-10_21h05m_"));
    QTemporaryDir dir;
    const QString name = Fdate(when) + QStringLiteral("_AM1.mp3.wma");
    EXPECT_EQ(UniqueRecordingName(dir.path(), name), name);
    test::writeFile(QDir(dir.path()).filePath(name), "x");
    // Once the name is taken, the ".mp3.wma" ending gives way to "-2.wma"; with that one taken as
    // well, "-3.wma" follows.
    EXPECT_EQ(UniqueRecordingName(dir.path(), name), QStringLiteral("2016-02-10_21h05m__AM1-2.wma"));
    test::writeFile(QDir(dir.path()).filePath(QStringLiteral("2016-02-10_21h05m__AM1-2.wma")), "x");
    EXPECT_EQ(UniqueRecordingName(dir.path(), name), QStringLiteral("2016-02-10_21h05m__AM1-3.wma"));
}

// The conversion of a ".mp3.wma" would need its ".mp3" name: an earlier recording
// converted under that name, or a link of that name, makes the name taken.
TEST(RecordingNames, AConvertedMp3TakesItsRecordingName)
{
    const QString name = QStringLiteral("2016-02-10_21h05m__FM1.mp3.wma");
    const struct {
        const char *what;
        QStringList files;
        QStringList links;
        QString expected;
    } cases[] = {
        {"the .mp3 of an earlier recording", {"2016-02-10_21h05m__FM1.mp3"}, {}, "2016-02-10_21h05m__FM1-2.wma"},
        {"a dangling link of that name", {}, {"2016-02-10_21h05m__FM1.mp3"}, "2016-02-10_21h05m__FM1-2.wma"},
        {"the .mp3 and the first variant", {"2016-02-10_21h05m__FM1.mp3", "2016-02-10_21h05m__FM1-2.wma"}, {},
         "2016-02-10_21h05m__FM1-3.wma"},
        {"an .mp3 of another station", {"2016-02-10_21h05m__FM2.mp3"}, {}, name},
        {"a .wma of the same stem", {"2016-02-10_21h05m__FM1.wma"}, {}, name},
    };
    // Traced case by case: the same station's ".mp3" or a link of that name moves the result to
    // "-2.wma", with "-2.wma" also taken it moves to "-3.wma", and another station's ".mp3" or a
    // ".wma" of the same stem leaves the name as it is.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        for (const QString &file : c.files)
            test::writeFile(QDir(dir.path()).filePath(file), "x");
        for (const QString &link : c.links)
            ASSERT_TRUE(QFile::link(QDir(dir.path()).filePath(QStringLiteral("nowhere")), QDir(dir.path()).filePath(link)));
        EXPECT_EQ(UniqueRecordingName(dir.path(), name), c.expected);
    }
}

TEST(RecordingNames, SectionsAndStations)
{
    // Only a ".wma" following ".mp3" is stripped; a plain ".wma" name stays whole. An empty
    // station name leaves the bare station.
    EXPECT_EQ(RecordedSectionName(QStringLiteral("a_AM1.mp3.wma")), QStringLiteral("a_AM1.mp3"));
    EXPECT_EQ(RecordedSectionName(QStringLiteral("a_AM1.wma")), QStringLiteral("a_AM1.wma"));
    EXPECT_EQ(StationWithName(QStringLiteral("FM1"), QStringLiteral("Jazz")), QStringLiteral("FM1(Jazz)"));
    EXPECT_EQ(StationWithName(QStringLiteral("FM1"), QString()), QStringLiteral("FM1"));
}

TEST(LiveStreamFraming, MmshChunks)
{
    const QByteArray chunk = MmshChunk('D', 7, QByteArray(3, 'x'));
    // The first 12 bytes are the chunk head, beginning with the '$' byte and the type 'D'; the
    // last three are the payload.
    EXPECT_EQ(chunk.toHex(), QByteArray("24440b00070000000000" "0b00" "787878"));
    EXPECT_EQ(MmshChunk('H', 0, "ab").mid(0, 4).toHex(), QByteArray("24480a00"));
}

TEST(LiveStreamFraming, PacketSizeKeepsPaddingLow)
{
    // 192 kbps at 44.1 kHz: two frames of 1114 bytes.
    const int size = ChooseAsfPacketSize(1114, 2048.0 / 44100);
    // Two frames take 2 * 1114 = 2228 bytes, so at most 72 bytes of padding are allowed on top of
    // them.
    EXPECT_LE(size, 2300);
    EXPECT_GE(size, 2 * 1114);
}

TEST(StreamRequests, ParsedTolerantly)
{
    // The result is the offset just past the blank line: 14 bytes of request line plus 4 gives 18,
    // a bare "\n\n" gives 16, and no blank line yet gives -1.
    EXPECT_EQ(EndOfRequestHead("GET / HTTP/1.0\r\n\r\nrest"), 18);
    EXPECT_EQ(EndOfRequestHead("GET / HTTP/1.0\n\n"), 16);
    EXPECT_EQ(EndOfRequestHead("GET / HTTP/1.0\r\n"), -1);
    auto r = ParseStreamRequest("GET /default.asf HTTP/1.1\r\nUser-Agent: Lavf/59\r\n\r\n");
    // A client that is not NSPlayer and sends no xPlayStrm gets the plain stream.
    EXPECT_EQ(r.kind, StreamRequest::Kind::Plain);
    EXPECT_EQ(r.path, QByteArray("/default.asf"));
    r = ParseStreamRequest("GET / HTTP/1.0\r\nUser-Agent: NSPlayer/4.1.0.3856\r\nPragma: no-cache,rate=1\r\n\r\n");
    // NSPlayer without xPlayStrm=1 only asks for a description.
    EXPECT_EQ(r.kind, StreamRequest::Kind::MmsDescribe);
    // Header names match in any case and a line without a colon is skipped; xPlayStrm=1 alone,
    // even with no User-Agent, also selects play.
    r = ParseStreamRequest("GET / HTTP/1.0\r\nuser-agent: NSPlayer/4.1\r\nPragma: xClientGUID={x}\r\n"
                           "Pragma: xPlayStrm=1\r\nbroken line\r\nPragma: stream-switch-entry=ffff:1:0 \r\n\r\n");
    EXPECT_EQ(r.kind, StreamRequest::Kind::MmsPlay);
    r = ParseStreamRequest("GET / HTTP/1.0\r\nPragma: xPlayStrm=1\r\n\r\n");
    EXPECT_EQ(r.kind, StreamRequest::Kind::MmsPlay);
}

TEST(AudioDevices, NamesResolveExactlyOrByPart)
{
    const QList<CaptureInput> inputs = {
        {QStringLiteral("Default_Audio_Device"), "pulse", "default"},
        {QStringLiteral("Griffin RadioSHARK Analog Mono"), "pulse", "alsa_input.usb-Griffin_RadioSHARK-00.analog-mono"},
        {QStringLiteral("plughw:CARD=RadioSHARK,DEV=0"), "alsa", "plughw:CARD=RadioSHARK,DEV=0"},
    };
    // A name is taken exactly first, otherwise as a part of an input's name; "RadioSHARK" is part
    // of both later entries and the test expects the earlier, pulse one.
    EXPECT_EQ(ResolveCaptureInput(QStringLiteral("Default_Audio_Device"), inputs)->url, QByteArray("default"));
    EXPECT_EQ(ResolveCaptureInput(QStringLiteral("RadioSHARK"), inputs)->format, QByteArray("pulse"));
    EXPECT_EQ(ResolveCaptureInput(QStringLiteral("plughw:CARD=RadioSHARK,DEV=0"), inputs)->format, QByteArray("alsa"));
    // Part matches are case-sensitive, and an empty name resolves to nothing.
    EXPECT_FALSE(ResolveCaptureInput(QStringLiteral("radioSHARK"), inputs));
    EXPECT_FALSE(ResolveCaptureInput(QString(), inputs));
}
