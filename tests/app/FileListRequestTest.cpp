// The recorded files page as a browser uses it: the listing of the recording
// folder with recorded.ini's values, and the deletion of ticked rows, which
// deletes what the page lists and nothing else.
#include "CoreFixture.h"

#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "encoder/RecordingNames.h"
#include "base/ShiftJis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// The page before, between and after the rows; {N}, {NAME}, {HREF}, {START},
// {STATION} and {TITLE} stand for a row's values, escaped (the link's
// percent-encoded in Shift_JIS).
const char *const PageHead = R"(<html>
<head>
<meta http-equiv='Content-Language' content='ja'>
<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>
<title>Korvanet_録音ファイルのリスト</title>
</head>
<body vlink="#0000FF" bgcolor="#C0C0C0">
<B>録音ファイルのリスト</B><BR>
<p><font size="2"> クリックで再生、右クリック－対象をファイルに保存でダウンロード</font></p>
<HR>
<p><font size='2' style="font-size: 10pt">
<form method="POST" action="filelist.asp">
<table border="1" cellpadding="0" cellspacing="1" style="border-collapse: collapse" bordercolor="#111111" width="720" bordercolorlight="#FFFFFF" bordercolordark="#808080">
<tr>
  <td width="20">　</td>
  <td width="291" align="center"><font size="2">ファイル名</font></td>
  <td width="197" align="center"><font size="2">日時</font></td>
  <td width="188" align="center"><font size="2">局名</font></td>
  <td width="481" align="center"><font size="2">番組名</font></td>
</tr>
)";
// One row per recording. {NAME} appears twice, as the checkbox value and as the link text, and the
// checkbox name C{N} numbers the rows from 1.
const char *const RowTemplate = R"(<tr>
  <td width="20"><input type="checkbox" name="C{N}" value="{NAME}"></td>
  <td width="291"><font size='2' style="font-size: 10pt"><A HREF='/Files/{HREF}'>{NAME}</a></font></td>
  <td width="197" align="center"><font size="2">{START}</font></td>
  <td width="188" align="center"><font size="2">{STATION}</font></td>
  <td width="481" align="center"><font size="2">{TITLE}</font></td>
</tr>
)";
// Closes the table and the form, and holds the B1 submit button whose value post sends by default.
const char *const PageTail = R"(</table>
</font></p>
<p>
<input type="Submit" value="選択行を削除" name="B1"></p>
</form>
<HR>
<p><font size="2"><a href="default.asp">戻る</a></font></p>
</body>
</html>
)";
// The whole page when nothing is listed: no table, no form and so no delete button.
const char *const EmptyPage = R"(<html>
<head>
<meta http-equiv='Content-Language' content='ja'>
<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>
<title>Korvanet_録音ファイルのリスト</title>
</head>
<body vlink="#0000FF" bgcolor="#C0C0C0">
<B>録音ファイルのリスト</B><BR>
<p><font size="2"> クリックで再生、右クリック－対象をファイルに保存でダウンロード</font></p>
<HR>
<p><font size='2' style="font-size: 10pt">
 ファイルはありません 
</font></p>
<HR>
<p><font size="2"><a href="default.asp">戻る</a></font></p>
</body>
</html>
)";

// HTML escaping as the page is expected to do it. "&" goes first so that the entities added after
// it are not escaped again: "Tom's <Jazz> & Blues" becomes "Tom&#39;s &lt;Jazz&gt; &amp; Blues".
QString escaped(QString text)
{
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;")
        .replace("'", "&#39;");
}

// The values a row shows. Start, station and title stay empty for a file with no section in
// recorded.ini.
struct Recording
{
    QString name;
    QString start;
    QString station;
    QString title;
};

// The exact bytes the page should send for these rows in this order: the templates with CRLF line
// ends, converted to Shift_JIS as a whole.
QByteArray expectedPage(const QList<Recording> &rows)
{
    if (rows.isEmpty())
        return toShiftJis(QString::fromUtf8(EmptyPage).replace("\n", "\r\n"));
    QString page = QString::fromUtf8(PageHead);
    int n = 0;
    for (const Recording &row : rows) {
        // {N} counts from 1, matching the C1, C2 numbers that post sends. {NAME} is replaced last
        // so that a name holding placeholder text stays as it is. The link is percent-encoded, so
        // its braces never match a placeholder.
        page += QString::fromUtf8(RowTemplate)
                    .replace("{N}", QString::number(++n))
                    .replace("{HREF}", QString::fromLatin1(toShiftJis(row.name).toPercentEncoding()))
                    .replace("{START}", escaped(row.start))
                    .replace("{STATION}", escaped(row.station))
                    .replace("{TITLE}", escaped(row.title))
                    .replace("{NAME}", escaped(row.name));
    }
    page += QString::fromUtf8(PageTail);
    return toShiftJis(page.replace("\n", "\r\n"));
}

class FileListRequest : public ::testing::Test
{
protected:
    // Each test lays out the folder before it starts the core itself.
    void SetUp() override { ASSERT_TRUE(QDir(fixture.home.path()).mkpath("rec")); }

    QString rec(const QString &name = {}) const { return fixture.home.filePath("rec/" + name); }
    // A recording: its file and its section of recorded.ini.
    void addRecording(const Recording &r, const QByteArray &bytes = "audio")
    {
        // Writes the file, then three keys in the section named after the file.
        writeFile(rec(r.name), bytes);
        SettingsStore s = fixture.store();
        s.WriteRecorded(r.name, "Start", r.start);
        s.WriteRecorded(r.name, "Station", r.station);
        s.WriteRecorded(r.name, "Title", r.title);
    }
    QByteArray recordedIni() const { return readFile(fixture.home.filePath("recorded.ini")); }

    // The form as a browser posts it: the ticked boxes and the delete button,
    // percent-encoded in Shift_JIS.
    QByteArray post(const QList<std::pair<int, QString>> &ticked,
                    const QString &button = QStringLiteral("選択行を削除"))
    {
        // Builds the form body. For example {{2, "a.wma"}} gives "C2=a.wma&B1=" followed by the
        // encoded button. Percent-encoding keeps "&", "," and "=" inside a name from splitting
        // fields. No Origin or Referer is sent, as with a player or a script.
        QByteArray body;
        for (const auto &[row, name] : ticked)
            body += "C" + QByteArray::number(row) + "=" + toShiftJis(name).toPercentEncoding() + "&";
        body += "B1=" + toShiftJis(button).toPercentEncoding();
        return bodyOf(httpExchange(fixture.webPort,
                                   "POST /filelist.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       + basicAuthorization("radio", "secret")
                                       + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                       + QByteArray::number(body.size()) + "\r\n\r\n" + body));
    }
    // Everything after the first blank line: the page without its status line and headers.
    static QByteArray bodyOf(const QByteArray &response)
    {
        return response.mid(response.indexOf("\r\n\r\n") + 4);
    }

    CoreFixture fixture;
};

TEST_F(FileListRequest, EmptyFolderShowsNoFilesAndNoButton)
{
    ASSERT_EQ(fixture.start(), std::nullopt);
    const QByteArray response = fixture.get("/filelist.asp");
    ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
    // An empty folder gives the page with no form at all.
    EXPECT_EQ(bodyOf(response), expectedPage({}));
}

TEST_F(FileListRequest, ListsTheFolderWithRecordedValuesEscaped)
{
    // The values carry "&", "<", ">", quotes and apostrophes, so every replacement in escaped is
    // tested. The third name also has characters that the link must percent-encode.
    const QList<Recording> rows = {
        {"2026-12-01_20h00m_AM1.wma", "2026/12/01 20:00", "AM1(ＮＨＫ第一)", "ニュース & <天気>"},
        {"2026-12-02_21h30m_FM1.mp3", "2026/12/02 21:30", "FM1(\"J-WAVE\")", "Tom's <Jazz> & Blues"},
        {"番組＆特集 'A&B' <1> #2 + 100%.wma", "2026/12/03 07:00", "FM2", "特集"},
    };
    for (const Recording &r : rows)
        addRecording(r);
    // A file recorded.ini says nothing of still has its row; hidden files and folders have none.
    writeFile(rec("dropped-in.wma"), "x");
    writeFile(rec(".hidden.wma"), "x");
    // A folder inside rec gets no row either.
    ASSERT_TRUE(QDir(rec()).mkdir("sub"));
    ASSERT_EQ(fixture.start(), std::nullopt);

    // The expected order matches the names sorted by character code: the two dated names,
    // "dropped-in.wma", then the third. The dropped-in file shows empty start, station and title.
    EXPECT_EQ(bodyOf(fixture.get("/filelist.asp")),
              expectedPage({rows[0], rows[1], {"dropped-in.wma", "", "", ""}, rows[2]}));
}

TEST_F(FileListRequest, DeletesTheTickedRowsWithTheirRecords)
{
    QList<Recording> rows;
    // Five names differing only in the day, 2026-12-01 to 2026-12-05, all with the same start and
    // an empty title.
    for (int n = 1; n <= 5; ++n)
        rows.append({QStringLiteral("2026-12-0%1_20h00m_AM1.wma").arg(n), "2026/12/01 20:00", "AM1", ""});
    // Names that only whole, separately decoded values carry: "&", "," and "=".
    rows[4].name = "R&B, live = 1.wma";
    for (const Recording &r : rows)
        addRecording(r);
    ASSERT_EQ(fixture.start(), std::nullopt);

    // Ticks rows 2 and 5 by their checkbox numbers. The response is the listing as it stands after
    // the deletion.
    const QByteArray page = post({{2, rows[1].name}, {5, rows[4].name}});

    EXPECT_FALSE(QFile::exists(rec(rows[1].name)));
    EXPECT_FALSE(QFile::exists(rec(rows[4].name)));
    const QStringList sections = fixture.store().RecordedSections();
    // Only the two deleted files lose their sections; the other three stay, in order.
    EXPECT_EQ(sections, QStringList({rows[0].name, rows[2].name, rows[3].name}));
    EXPECT_EQ(page, expectedPage({rows[0], rows[2], rows[3]}));
}

// The page deletes what it lists: a recording not yet converted (its record stands
// under the ".mp3" name), a file copied in without a record, a converted one.
// Links, hidden files and the program's own files are neither listed nor deleted.
TEST_F(FileListRequest, DeletesEveryListedFileWithItsRecord)
{
    const Recording unconverted{"2026-12-01_20h00m__FM1.mp3.wma", "2026/12/01 20:00", "FM1(Jazz)", "夜"};
    const Recording converted{"2026-12-02_20h00m__FM1.mp3", "2026/12/02 20:00", "FM1(Jazz)", "朝"};
    // A pair left by a converter ended between its two steps: the .mp3's record stays with it.
    const Recording twin{"2026-12-03_20h00m__AM1.mp3", "2026/12/03 20:00", "AM1", "twin"};
    writeFile(rec(unconverted.name), "asf");
    SettingsStore s = fixture.store();
    // The unconverted recording's record is written under RecordedSectionName of its name rather
    // than the name itself. The listing below still shows those values on its row.
    s.WriteRecorded(RecordedSectionName(unconverted.name), "Start", unconverted.start);
    s.WriteRecorded(RecordedSectionName(unconverted.name), "Station", unconverted.station);
    s.WriteRecorded(RecordedSectionName(unconverted.name), "Title", unconverted.title);
    addRecording(converted);
    addRecording(twin);
    // A .wma copy of twin sits beside its .mp3 and, as listed below, shows the .mp3's values.
    writeFile(rec(twin.name + ".wma"), "asf");
    // Next come a file with no record, a hidden file, one of the program's own files, and a link
    // to the copied file.
    writeFile(rec("copied in.mp3"), "mp3");
    writeFile(rec(".hidden.wma"), "hidden");
    writeFile(rec("registry.ini"), "state");
    ASSERT_TRUE(QFile::link(rec("copied in.mp3"), rec("link.mp3")));
    ASSERT_EQ(fixture.start(), std::nullopt);

    // Five listed rows in name order; the hidden file, registry.ini and the link are absent.
    const QList<Recording> listed = {unconverted,
                                     converted,
                                     twin,
                                     {twin.name + ".wma", twin.start, twin.station, twin.title},
                                     {"copied in.mp3", "", "", ""}};
    // Checked first, so the row numbers posted below match the page as a browser would have shown
    // it.
    ASSERT_EQ(bodyOf(fixture.get("/filelist.asp")), expectedPage(listed));

    // Rows 1, 2, 4 and 5 are listed files. Rows 6 to 8 name files the page never listed, so those
    // must survive. Row 3, twin's .mp3, is left unticked.
    const QByteArray page = post({{1, unconverted.name}, {2, converted.name}, {4, twin.name + ".wma"},
                                  {5, "copied in.mp3"}, {6, "link.mp3"}, {7, ".hidden.wma"}, {8, "registry.ini"}});

    // Only twin's .mp3 is listed afterwards, with its record.
    EXPECT_EQ(page, expectedPage({twin}));
    // Hidden and system entries are included, so the hidden file and the link are counted too.
    EXPECT_EQ(QDir(rec()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              QStringList({".hidden.wma", twin.name, "link.mp3", "registry.ini"}));
    EXPECT_EQ(fixture.store().RecordedSections(), QStringList({twin.name}));
    EXPECT_EQ(readFile(rec(".hidden.wma")), "hidden");
    EXPECT_EQ(readFile(rec("registry.ini")), "state");
    // The link is still a link, though the copied file it pointed at was deleted.
    EXPECT_TRUE(QFileInfo(rec("link.mp3")).isSymLink());
}

TEST_F(FileListRequest, OtherButtonOrNoTickDeletesNothing)
{
    const Recording a{"a.wma", "2026/12/01 20:00", "AM1", ""};
    addRecording(a);
    ASSERT_EQ(fixture.start(), std::nullopt);
    // A tick with a different B1 value deletes nothing. So does the real button with no tick, and
    // a GET with a tick in its query.
    EXPECT_EQ(post({{1, "a.wma"}}, "削除"), expectedPage({a}));
    EXPECT_EQ(post({}), expectedPage({a}));
    EXPECT_EQ(bodyOf(fixture.get("/filelist.asp?C1=a.wma")), expectedPage({a}));
    EXPECT_TRUE(QFile::exists(rec("a.wma")));
    EXPECT_EQ(fixture.store().RecordedSections(), QStringList({"a.wma"}));
}

TEST_F(FileListRequest, MissingFileStillLosesItsStaleRecord)
{
    // gone.wma gets a record and a file, then loses the file before the core starts, so the page
    // never lists it.
    addRecording({"gone.wma", "2026/12/01 20:00", "AM1", "x"});
    addRecording({"kept.wma", "2026/12/01 21:00", "AM1", "y"});
    QFile::remove(rec("gone.wma"));
    ASSERT_EQ(fixture.start(), std::nullopt);

    // Ticked anyway, the name still drops its stale section, and the other record stays.
    const QByteArray page = post({{1, "gone.wma"}});
    EXPECT_EQ(fixture.store().RecordedSections(), QStringList({"kept.wma"}));
    EXPECT_EQ(page, expectedPage({{"kept.wma", "2026/12/01 21:00", "AM1", "y"}}));
}

// Every name a crafted form may send that is not a recording lying directly in the
// folder: each deletes nothing, leaves recorded.ini as it was, and the page still comes.
TEST_F(FileListRequest, RefusesAnythingButARecordingDirectlyInTheFolder)
{
    const QString settingIni = fixture.home.filePath("setting.ini");
    // outside.wma lies in the home folder, one level above rec, beside setting.ini.
    writeFile(fixture.home.filePath("outside.wma"), "outside");
    ASSERT_TRUE(QDir(rec()).mkdir("sub"));
    writeFile(rec("sub/inner.wma"), "inner");
    writeFile(rec("stray.wma"), "stray");
    // link.wma points out of the folder, and inner-link.wma points at a file inside it.
    ASSERT_TRUE(QFile::link(fixture.home.filePath("outside.wma"), rec("link.wma")));
    ASSERT_TRUE(QFile::link(rec("stray.wma"), rec("inner-link.wma")));
    const QStringList names = {
        "inner-link.wma",                              // a link, even one staying inside
        "../setting.ini",                              // climbs out
        fixture.home.filePath("outside.wma"),          // absolute path
        "sub/inner.wma",                               // not directly in the folder
        "link.wma",                                    // a link leading out of the folder
    };
    SettingsStore s = fixture.store();
    // Each crafted name gets a section, so a removed record would show as a change in
    // recorded.ini.
    for (const QString &name : names)
        s.WriteRecorded(name, "Title", "crafted");
    ASSERT_EQ(fixture.start(), std::nullopt);
    // Both files are read after start(), so whatever the core writes as it starts is already in
    // the snapshot.
    const QByteArray settingBefore = readFile(settingIni);
    const QByteArray recordedBefore = recordedIni();

    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each name is posted alone as row 1 with the real button.
        const QByteArray page = post({{1, name}});
        // The heading in Shift_JIS shows that the page still came back.
        EXPECT_TRUE(page.contains(toShiftJis("録音ファイルのリスト</B>"))) << page.left(300).constData();
        EXPECT_EQ(readFile(settingIni), settingBefore);
        EXPECT_EQ(recordedIni(), recordedBefore);
        EXPECT_EQ(readFile(fixture.home.filePath("outside.wma")), "outside");
        EXPECT_EQ(readFile(rec("sub/inner.wma")), "inner");
        EXPECT_EQ(readFile(rec("stray.wma")), "stray");
        EXPECT_TRUE(QFileInfo(rec("link.wma")).isSymLink());
        EXPECT_TRUE(QFileInfo(rec("inner-link.wma")).isSymLink());
    }
}

TEST_F(FileListRequest, FileBeingRecordedStays)
{
    // The capture device never opens while the test runs: the recording stays in its start.
    fixture.openCapture = [](const CaptureInput &, int, int, const std::atomic<bool> &stop)
        -> std::unique_ptr<CaptureDevice> {
        // Polls stop every 10 ms and then throws, so opening the device never succeeds and ends
        // only once the run is stopped.
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        throw CaptureError("stopped");
    };
    // A current station for the recording to start on.
    fixture.store().WriteSetting("Station", "Current", "AM1");
    // older.wma has a file and a section with empty values.
    addRecording({"older.wma", "", "", ""});
    ASSERT_EQ(fixture.start(), std::nullopt);
    EncodingRun &run = fixture.core->encodingRun();
    run.StartEncoding(true);
    ASSERT_TRUE(run.IsEncoding());
    // The recording's file name, as the page lists it and a browser would post it.
    const QString recording = QFileInfo(run.RecordingPath()).fileName();
    ASSERT_EQ(QFileInfo(run.RecordingPath()).absolutePath(), QDir::cleanPath(rec()));
    ASSERT_FALSE(recording.contains(".mp3")) << "a WMA recording is listed under its own name";
    // The capture never writes, so the test writes the file itself for the page to list.
    writeFile(run.RecordingPath(), "being written");
    // The record already exists while the recording is still starting.
    ASSERT_TRUE(fixture.store().RecordedSections().contains(recording));

    // Ticks the older file as row 1 and the file being recorded as row 2.
    const QByteArray page = post({{1, "older.wma"}, {2, recording}});

    EXPECT_FALSE(QFile::exists(rec("older.wma")));
    // The file being recorded keeps its contents and its record, and its row stays on the page.
    EXPECT_EQ(readFile(rec(recording)), "being written");
    EXPECT_EQ(fixture.store().RecordedSections(), QStringList({recording}));
    EXPECT_TRUE(page.contains("value=\"" + toShiftJis(recording) + "\"")) << page.constData();
}

} // namespace
