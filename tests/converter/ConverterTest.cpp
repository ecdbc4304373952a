// Mp3Forge run as the program runs it: in the program folder, told by setting.ini.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "TestSupport.h"

#include "app/SettingsApply.h"
#include "settings/SettingsStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// The quality name the last test chooses through the quality setting.
const QString Quality96 = QStringLiteral("Windows Media Audio 8 for ISDN (Better than CD quality, 96 Kbps)");

// The built converter, found in the build folder.
QString converter()
{
    return QDir(buildDir()).filePath(QStringLiteral("Mp3Forge"));
}

// The converter runs here under a name of its own: a program started by another
// test ends every process named like the converter.
const QString ConverterCopy = QStringLiteral("forge-under-test");

// Recordings made once: MP3 and WMA tones in ASF, and 20 minutes of MP3 in ASF (a
// minute repeated; each repeat adds the encoder's padding, 25 ms, to what decodes).
class Mp3ForgeTest : public ::testing::Test
{
protected:
    // Made once for the suite: a copy of the converter under ConverterCopy, three ffmpeg tones and
    // long.asf. With -stream_loop 19 the minute plays 20 times, 1200 s. The && chain stops at the
    // first failure and leaves s_ok false, which SetUp then reports for each test.
    static void SetUpTestSuite()
    {
        s_fixtures = std::make_unique<QTemporaryDir>();
        // Returns whether ffmpeg exited with 0 after writing a 1 kHz sine, stereo at 44100 Hz and
        // 128k, for the given seconds into an ASF file in the fixtures folder.
        const auto tone = [](const QString &codec, int seconds, const QString &name) {
            return runTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      QStringLiteral("sine=frequency=1000:duration=%1").arg(seconds), "-ac", "2",
                                      "-ar", "44100", "-c:a", codec, "-b:a", "128k", "-f", "asf", fixture(name)})
                .exitCode == 0;
        };
        s_ok = QFile::copy(converter(), fixture(ConverterCopy)) && tone("libmp3lame", 5, "mp3.asf") && tone("wmav2", 2, "wma.asf") && tone("libmp3lame", 60, "minute.asf")
            && runTool("ffmpeg", {"-nostdin", "-v", "error", "-stream_loop", "19", "-i", fixture("minute.asf"), "-c",
                                  "copy", "-f", "asf", fixture("long.asf")})
                       .exitCode == 0;
    }
    // Removes the fixtures folder, with the recordings and the converter copy.
    static void TearDownTestSuite() { s_fixtures.reset(); }
    static QString fixture(const QString &name) { return s_fixtures->filePath(name); }

    // Each test starts from a program folder with an empty rec folder set as the recording
    // location, and with UPnP off.
    void SetUp() override
    {
        ASSERT_TRUE(s_ok) << "ffmpeg could not make the recordings";
        ASSERT_TRUE(QFileInfo(converter()).isExecutable());
        ASSERT_TRUE(QDir(home.path()).mkpath("rec"));
        store.WriteSetting("Files", "Location", rec());
        store.WriteSetting("UPnP", "Active", "0");
    }

    // With no name, returns the rec folder itself.
    QString rec(const QString &name = {}) const { return QDir(home.filePath("rec")).filePath(name); }
    // Starts the converter as the program does: bare, in the program folder.
    std::unique_ptr<QProcess> startConverter()
    {
        flushProgramFiles();
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(home.path());
        process->start(fixture(ConverterCopy), {});
        process->waitForStarted();
        return process;
    }
    ToolResult runConverter()
    {
        const std::unique_ptr<QProcess> process = startConverter();
        ToolResult result;
        result.finished = process->waitForFinished(120000);
        // A converter ended by a signal has no meaningful exit code, so it is reported as -1 and
        // cannot pass for 0.
        result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        result.err = QString::fromUtf8(process->readAllStandardError());
        return result;
    }
    QStringList logLines() const
    {
        // Empty lines are skipped, so the count is one per written line.
        return QString::fromUtf8(readFile(home.filePath("Mp3Forge.log"))).split('\n', Qt::SkipEmptyParts);
    }
    // Every file below the program folder with the hash of its bytes (the log aside).
    QMap<QString, QByteArray> contents() const
    {
        // Covers rec and other, hidden files included. Each file's MD5 is keyed as "folder/name".
        // The log sits in the program folder itself, so it is not counted.
        QMap<QString, QByteArray> files;
        const QDir root(home.path());
        for (const QString &folder : {QStringLiteral("rec"), QStringLiteral("other")}) {
            const QDir dir(root.filePath(folder));
            for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                files[folder + '/' + info.fileName()] =
                    QCryptographicHash::hash(readFile(info.filePath()), QCryptographicHash::Md5);
        }
        return files;
    }
    QString probe(const QString &what, const QString &path) const
    {
        // Prints only the value of one entry, without its key, and trims it. For example,
        // format=format_name on an MP3 gives "mp3".
        return runTool("ffprobe", {"-v", "error", "-show_entries", what, "-of", "default=nw=1:nk=1", path})
            .out.trimmed();
    }

    static inline std::unique_ptr<QTemporaryDir> s_fixtures;
    static inline bool s_ok = false;
    QTemporaryDir home;
    SettingsStore store{home.path()};
};

TEST_F(Mp3ForgeTest, BadRequestsWriteAndRemoveNothing)
{
    ASSERT_TRUE(QDir(home.path()).mkpath("other"));
    // Each case must exit non-zero, leave every file in rec and other unchanged, and add exactly
    // one log line and one stderr line. Files made by earlier cases remain for the later ones.
    const struct { const char *what; const char *file; const char *copyOf; } cases[] = {
        {"Convert/File missing", nullptr, nullptr},
        {"Convert/File empty", "", nullptr},
        {"not ending in .mp3.wma", "rec/a.wma", "mp3.asf"},
        {"no such file", "rec/gone.mp3.wma", nullptr},
        {"outside the recording folder", "other/b.mp3.wma", "mp3.asf"},
        {"a link leading out of it", "rec/link.mp3.wma", nullptr},
        {"not an ASF file", "rec/text.mp3.wma", nullptr},
        {"an ASF file without MP3", "rec/wma.mp3.wma", "wma.asf"},
    };
    // The link case: a link in rec pointing at a real MP3-in-ASF file in other.
    QFile::copy(fixture("mp3.asf"), home.filePath("other/linked.mp3.wma"));
    QFile::link(home.filePath("other/linked.mp3.wma"), rec("link.mp3.wma"));
    writeFile(rec("text.mp3.wma"), "hello");
    // A leftover part file stays through every case, so "nothing removed" covers it too.
    writeFile(rec(".old.mp3.999999999.Mp3Forge-part"), "left by a converter that was ended");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A null file leaves Convert/File as the previous case set it; the first case leaves it
        // unset.
        if (c.copyOf)
            QFile::copy(fixture(c.copyOf), home.filePath(c.file));
        if (c.file)
            store.WriteSetting("Convert", "File", QString(c.file).isEmpty() ? QString() : home.filePath(c.file));
        const QMap<QString, QByteArray> before = contents();
        const int linesBefore = int(logLines().size());

        const ToolResult result = runConverter();

        ASSERT_TRUE(result.finished);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(logLines().size(), linesBefore + 1) << logLines().join('\n').toStdString();
        // Exactly one newline means exactly one line on stderr.
        EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
    }
}

TEST_F(Mp3ForgeTest, EndedHalfWayLeavesTheRecordingAndNoMp3)
{
    const QString recording = rec("2016-02-10_21h00m__FM1.mp3.wma");
    const QString mp3 = rec("2016-02-10_21h00m__FM1.mp3");
    ASSERT_TRUE(QFile::copy(fixture("long.asf"), recording));
    const QByteArray original = QCryptographicHash::hash(readFile(recording), QCryptographicHash::Md5);
    store.WriteSetting("Convert", "File", recording);
    // The records are keyed by the .mp3 name and become the title, artist and date tags checked
    // below.
    store.WriteRecorded("2016-02-10_21h00m__FM1.mp3", "Start", "2016/02/10 21:00");
    store.WriteRecorded("2016-02-10_21h00m__FM1.mp3", "Station", "FM1(Jazz)");
    store.WriteRecorded("2016-02-10_21h00m__FM1.mp3", "Title", "夜のジャズ");
    // The pattern matches by suffix; QDir::Hidden also lists part files whose names start with a
    // dot.
    const auto parts = [this] {
        return QDir(rec()).entryList({QStringLiteral("*Mp3Forge-part")}, QDir::Files | QDir::Hidden);
    };

    const std::unique_ptr<QProcess> first = startConverter();
    // The kill comes once the first part file appears, so the converter is stopped part way
    // through.
    ASSERT_TRUE(waitUntil([&] { return !parts().isEmpty(); }, 20000)) << "the converter wrote nothing";
    first->kill();
    ASSERT_TRUE(first->waitForFinished(5000));
    EXPECT_FALSE(QFileInfo::exists(mp3));
    // The recording's hash is unchanged after the kill.
    EXPECT_EQ(QCryptographicHash::hash(readFile(recording), QCryptographicHash::Md5), original);

    // The next run clears the part the ended one left and converts the recording.
    const ToolResult second = runConverter();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(parts().isEmpty()) << parts().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_EQ(probe("format=format_name", mp3), "mp3");
    // Twenty repeats of 25 ms padding add 0.5 s to the 1200 s, which is within the 1.0 s
    // tolerance.
    EXPECT_NEAR(probe("format=duration", mp3).toDouble(), 1200.0, 1.0);
    EXPECT_EQ(probe("format_tags=title", mp3), "夜のジャズ");
    EXPECT_EQ(probe("format_tags=artist", mp3), "FM1(Jazz)");
    // The record's Start of "2016/02/10 21:00" becomes the date tag "2016-02-10T21:00".
    EXPECT_EQ(probe("format_tags=date", mp3), "2016-02-10T21:00");
}

// The program's end stops an MP3 recording and so starts a conversion; ending the
// converters it finds there would cut that one off.
TEST_F(Mp3ForgeTest, TheProgramsEndLeavesARunningConversionToFinish)
{
    const QString recording = rec("2016-02-10_23h00m__FM2.mp3.wma");
    const QString mp3 = rec("2016-02-10_23h00m__FM2.mp3");
    ASSERT_TRUE(QFile::copy(fixture("long.asf"), recording));
    store.WriteSetting("Convert", "File", recording);
    CoreFixture program;
    // The process table the program reads. Adding an entry for the converter's pid with comm
    // "Mp3Forge" makes a search by name find it.
    const QDir processes(program.hidRoot.filePath(QStringLiteral("proc")));
    ASSERT_EQ(program.start(), std::nullopt);

    const std::unique_ptr<QProcess> running = startConverter();
    ASSERT_TRUE(waitUntil([&] { return !QDir(rec()).entryList({"*Mp3Forge-part"}, QDir::Files | QDir::Hidden).isEmpty(); },
                          20000));
    ASSERT_TRUE(running->state() == QProcess::Running);
    const QString entry = QString::number(running->processId());
    ASSERT_TRUE(processes.mkpath(entry));
    writeFile(processes.filePath(entry + "/comm"), "Mp3Forge\n");
    // Shutdown comes after the entry exists, so ending converters by name at shutdown would reach
    // this one.
    program.core->shutdown();

    ASSERT_TRUE(running->waitForFinished(120000));
    // A normal exit with code 0 shows the conversion ran to its end.
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit) << "the program's end ended the converter";
    EXPECT_EQ(running->exitCode(), 0) << readFile(home.filePath("Mp3Forge.log")).toStdString();
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_NEAR(probe("format=duration", mp3).toDouble(), 1200.0, 1.0);
}

// What earlier runs left unconverted (the converter ended with the program, the
// machine or a quality choice) is converted at the next start, one file after
// another; a file without a record, one whose .mp3 exists and a link stay as they are.
TEST_F(Mp3ForgeTest, RecordingsLeftUnconvertedAreConvertedAtTheNextStart)
{
    CoreFixture program;
    // The running program's own store and folder, separate from the fixture's home.
    SettingsStore programStore = program.store();
    const QDir folder(program.home.filePath("rec"));
    ASSERT_TRUE(folder.mkpath("."));
    const auto record = [&](const QString &mp3Name, const QString &title) {
        programStore.WriteRecorded(mp3Name, "Start", "2016/02/10 21:00");
        programStore.WriteRecorded(mp3Name, "Station", "FM1(Jazz)");
        programStore.WriteRecorded(mp3Name, "Title", title);
    };
    const QStringList leftovers = {"2016-02-10_21h00m__FM1.mp3.wma", "2016-02-10_22h00m__FM1.mp3.wma",
                                   "2016-02-11_06h00m__AM1.mp3.wma"};
    for (const QString &name : leftovers) {
        ASSERT_TRUE(QFile::copy(fixture("mp3.asf"), folder.filePath(name)));
        // chopped(4) drops ".wma" to give the .mp3 name, and left(10) gives the date, such as
        // "2016-02-10", used as the title.
        record(name.chopped(4), name.left(10));
    }
    // This file has no record, so it is expected to stay unconverted.
    ASSERT_TRUE(QFile::copy(fixture("mp3.asf"), folder.filePath("copied in.mp3.wma")));
    // A pair a converter ended between its two steps may leave: the .mp3 is never replaced.
    ASSERT_TRUE(QFile::copy(fixture("mp3.asf"), folder.filePath("2016-02-09_21h00m__FM1.mp3.wma")));
    writeFile(folder.filePath("2016-02-09_21h00m__FM1.mp3"), "earlier");
    record("2016-02-09_21h00m__FM1.mp3", "earlier");
    ASSERT_TRUE(QFile::link(folder.filePath("copied in.mp3.wma"), folder.filePath("2016-02-12_21h00m__FM1.mp3.wma")));
    record("2016-02-12_21h00m__FM1.mp3", "link");
    // Convert/File points elsewhere. The conversions at start leave it as is, as checked at the
    // end.
    programStore.WriteSetting("Convert", "File", "/somewhere/else.mp3.wma");

    ASSERT_EQ(program.start(), std::nullopt);

    // Done when each leftover .mp3.wma is gone and its .mp3 exists.
    const auto converted = [&] {
        for (const QString &name : leftovers)
            if (QFileInfo::exists(folder.filePath(name)) || !QFileInfo::exists(folder.filePath(name.chopped(4))))
                return false;
        return true;
    };
    // On timeout, prints the folder listing and the converter log.
    ASSERT_TRUE(waitUntil(converted, 60000)) << folder.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString()
                                            << "\n" << readFile(program.home.filePath("Mp3Forge.log")).toStdString();
    for (const QString &name : leftovers) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(probe("format=format_name", folder.filePath(name.chopped(4))), "mp3");
        EXPECT_EQ(probe("format_tags=title", folder.filePath(name.chopped(4))), name.left(10));
    }
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("copied in.mp3.wma")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("copied in.mp3")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("2016-02-09_21h00m__FM1.mp3.wma")));
    EXPECT_EQ(readFile(folder.filePath("2016-02-09_21h00m__FM1.mp3")), "earlier");
    // The link stays a link, and no .mp3 is made for it.
    EXPECT_TRUE(QFileInfo(folder.filePath("2016-02-12_21h00m__FM1.mp3.wma")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("2016-02-12_21h00m__FM1.mp3")));
    EXPECT_EQ(programStore.ReadSetting("Convert", "File"), "/somewhere/else.mp3.wma");
}

// Two MP3 recordings of one station in one minute: the second's conversion would
// carry the first's name. The converter refuses; both files stay.
TEST_F(Mp3ForgeTest, NeverReplacesAnExistingFile)
{
    const QString recording = rec("2016-02-10_21h00m__FM1.mp3.wma");
    const QString mp3 = rec("2016-02-10_21h00m__FM1.mp3");
    ASSERT_TRUE(QFile::copy(fixture("mp3.asf"), recording));
    writeFile(mp3, "the first recording");
    store.WriteSetting("Convert", "File", recording);

    const ToolResult result = runConverter();

    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(readFile(mp3) == "the first recording") << "the earlier file was replaced";
    EXPECT_TRUE(QFileInfo::exists(recording));
    // The error names the existing .mp3. There is one log line and no part file left behind.
    EXPECT_TRUE(result.err.contains(mp3)) << result.err.toStdString();
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_TRUE(QDir(rec()).entryList({"*Mp3Forge-part"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Files given as arguments go one after another; a refused one keeps the others
// from nothing, and the exit code says one was refused.
TEST_F(Mp3ForgeTest, ConvertsTheFilesItIsGivenOneAfterAnother)
{
    const QStringList names = {"a.mp3.wma", "b.mp3.wma", "c.mp3.wma"};
    for (const QString &name : names)
        ASSERT_TRUE(QFile::copy(fixture("mp3.asf"), rec(name)));
    writeFile(rec("b.mp3"), "kept");
    store.WriteSetting("Convert", "File", rec("b.mp3.wma"));

    QProcess process;
    process.setWorkingDirectory(home.path());
    process.start(fixture(ConverterCopy), {rec("a.mp3.wma"), rec("b.mp3.wma"), rec("c.mp3.wma")});
    ASSERT_TRUE(process.waitForFinished(120000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // The non-zero exit reports that b was refused, yet a and c are converted, with one log line
    // per file.
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_EQ(probe("format=format_name", rec("a.mp3")), "mp3");
    EXPECT_EQ(probe("format=format_name", rec("c.mp3")), "mp3");
    EXPECT_FALSE(QFileInfo::exists(rec("a.mp3.wma")));
    EXPECT_FALSE(QFileInfo::exists(rec("c.mp3.wma")));
    EXPECT_TRUE(QFileInfo::exists(rec("b.mp3.wma")));
    EXPECT_TRUE(readFile(rec("b.mp3")) == "kept") << "the earlier file was replaced";
    EXPECT_EQ(logLines().size(), 3) << logLines().join('\n').toStdString();
}

TEST_F(Mp3ForgeTest, AQualityChoiceEndsARunningConverter)
{
    const QString recording = rec("2016-02-10_22h00m__AM1.mp3.wma");
    ASSERT_TRUE(QFile::copy(fixture("long.asf"), recording));
    store.WriteSetting("Convert", "File", recording);
    CoreFixture program;
    // The process table the program sees (below its system root): the converter alone.
    const QDir processes(program.hidRoot.filePath(QStringLiteral("proc")));
    ASSERT_EQ(program.start(), std::nullopt);

    const std::unique_ptr<QProcess> running = startConverter();
    ASSERT_TRUE(waitUntil([&] { return !QDir(rec()).entryList({"*Mp3Forge-part"}, QDir::Files | QDir::Hidden).isEmpty(); },
                          20000));
    ASSERT_TRUE(running->state() == QProcess::Running);
    const QString entry = QString::number(running->processId());
    ASSERT_TRUE(processes.mkpath(entry));
    writeFile(processes.filePath(entry + "/comm"), "Mp3Forge\n");
    // Choosing another quality must end the converter found through the process table within 5 s.
    // CrashExit shows it was ended, and the recording stays without an .mp3.
    program.core->settingsApply().quality().Combo3_Click(Quality96);

    ASSERT_TRUE(running->waitForFinished(5000)) << "the converter still runs";
    EXPECT_EQ(running->exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFileInfo::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(rec("2016-02-10_22h00m__AM1.mp3")));
}

} // namespace
