// The preset page as a browser gets it: what a submit stores, within which band
// limits per receiver model, the station names, and the page of what is stored.
#include "CoreFixture.h"

#include "app/StationNames.h"
#include "base/ShiftJis.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// The page as it is built: every line ends with CR LF; {A1} stands for
// " value='…'" (nothing when no frequency is stored), {A1n} for the name, {FM}
// for the model's FM line.
const char *const PageTemplate = R"(<html>
<head>
<meta http-equiv='Content-Language' content='ja'>
<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>
<title>Korvanet_プリセット</title>
</head>
<body vlink="#0000FF" bgcolor="#C0C0C0">
<B>プリセット</B><BR>
<HR>
 <form method='GET' action='preset.asp'>
<table border='2' cellspacing='1' width='50'>
  <tr>
    <td width='50%'><B>AM1</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A1' size='7'{A1}> KHz
    </td>
    <td width='50%'><B>AM2</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A2' size='7'{A2}> KHz
    <td width='50%'><B>AM3</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A3' size='7'{A3}> KHz
    <td width='50%'><B>AM4</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A4' size='7'{A4}> KHz
    <td width='50%'><B>AM5</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A5' size='7'{A5}> KHz
    <td width='50%'><B>AM6</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A6' size='7'{A6}> KHz
    <td width='50%'><B>AM7</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A7' size='7'{A7}> KHz
    <td width='50%'><B>AM8</B></td>
    <td width='50%' align='right'>
    <input type='text' name='A8' size='7'{A8}> KHz
  </tr>
  <tr>
    <td width='50%'><B>FM1</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F1' size='7'{F1}> MHz
    </td>
    <td width='50%'><B>FM2</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F2' size='7'{F2}> MHz
    <td width='50%'><B>FM3</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F3' size='7'{F3}> MHz
    <td width='50%'><B>FM4</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F4' size='7'{F4}> MHz
    <td width='50%'><B>FM5</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F5' size='7'{F5}> MHz
    <td width='50%'><B>FM6</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F6' size='7'{F6}> MHz
    <td width='50%'><B>FM7</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F7' size='7'{F7}> MHz
    <td width='50%'><B>FM8</B></td>
    <td width='50%' align='right'>
    <input type='text' name='F8' size='7'{F8}> MHz
  </tr>
</table>
<font size='2'>AM : 530～1629KHｚ<BR>
{FM}
<b><font size='2'>放送局名設定（オプション）</font></b><BR>
<table border='2' cellspacing='1' width='50'>
    <td width='50%'><B>AM1</B></td>
    <td width='50%'>
    <input type='text' name='A1n' size='7' value='{A1n}'></td>
    <td width='50%'><B>AM2</B></td>
    <td width='50%'>
    <input type='text' name='A2n' size='7' value='{A2n}'>    <td width='50%'><B>AM3</B></td>
    <td width='50%'>
    <input type='text' name='A3n' size='7' value='{A3n}'>    <td width='50%'><B>AM4</B></td>
    <td width='50%'>
    <input type='text' name='A4n' size='7' value='{A4n}'>    <td width='50%'><B>AM5</B></td>
    <td width='50%'>
    <input type='text' name='A5n' size='7' value='{A5n}'>    <td width='50%'><B>AM6</B></td>
    <td width='50%'>
    <input type='text' name='A6n' size='7' value='{A6n}'>    <td width='50%'><B>AM7</B></td>
    <td width='50%'>
    <input type='text' name='A7n' size='7' value='{A7n}'>    <td width='50%'><B>AM8</B></td>
    <td width='50%'>
    <input type='text' name='A8n' size='7' value='{A8n}'></tr>
  <tr>
    <td width='50%'><B>FM1</B></td>
    <td width='50%'>
    <input type='text' name='F1n' size='7' value='{F1n}'></td>
    <td width='50%'><B>FM2</B></td>
    <td width='50%'>
    <input type='text' name='F2n' size='7' value='{F2n}'>    <td width='50%'><B>FM3</B></td>
    <td width='50%'>
    <input type='text' name='F3n' size='7' value='{F3n}'>    <td width='50%'><B>FM4</B></td>
    <td width='50%'>
    <input type='text' name='F4n' size='7' value='{F4n}'>    <td width='50%'><B>FM5</B></td>
    <td width='50%'>
    <input type='text' name='F5n' size='7' value='{F5n}'>    <td width='50%'><B>FM6</B></td>
    <td width='50%'>
    <input type='text' name='F6n' size='7' value='{F6n}'>    <td width='50%'><B>FM7</B></td>
    <td width='50%'>
    <input type='text' name='F7n' size='7' value='{F7n}'>    <td width='50%'><B>FM8</B></td>
    <td width='50%'>
    <input type='text' name='F8n' size='7' value='{F8n}'></tr>
</table>
<p>
<input type='submit' name='set' value='設定'> </p>
</form>
<hr>
 <p><font size='2'><a href='default.asp'>戻る</a></font></p>
</body>
</html>
)";

// The FM line shown for a Shark, meaning model "1" or an empty model, as the check near the end of
// the limits test decides.
const QString FmLineShark = QStringLiteral("FM : 83.6～108.0MHｚ</font><BR><BR>");
// The FM line for every other model, such as "2" or "RM".
const QString FmLineOthers = QStringLiteral("FM : 76.0～108.0MHｚ</font><BR><BR>");

// The escaping the page must apply to attribute values. "&" goes first so the entities added
// afterwards are not escaped again; for example "R&B <FM>" becomes "R&amp;B &lt;FM&gt;".
QString escaped(QString text)
{
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;")
        .replace("'", "&#39;");
}

class PresetPageRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsStore s = fixture.store();
        s.WriteSetting("Preset", "Initialize", "1"); // keeps these, not the defaults
        for (int n = 1; n <= 8; ++n) {
            // AMn is 500 + 100·n, giving AM1 600 through AM8 1300. FMn is (80 + n).5, giving FM1
            // 81.5 through FM8 88.5, so every box starts with a distinct value.
            s.WriteSetting("Preset", QStringLiteral("AM%1").arg(n), QString::number(500 + 100 * n));
            s.WriteSetting("Preset", QStringLiteral("FM%1").arg(n), QStringLiteral("%1.5").arg(80 + n));
        }
        // Station-1 names AM1 and Station-10 names FM2, since stations 9–16 belong to FM1–FM8.
        s.WriteSetting("Station-1", "Name", "ＮＨＫ第一");
        s.WriteSetting("Station-10", "Name", "J-WAVE");
        // If the core fails to start, the test stops here before any request is made.
        ASSERT_EQ(fixture.start(), std::nullopt);
    }

    // The page the stored values call for, from setting.ini as it is now.
    QByteArray expectedPage(const QString &fmLine) const
    {
        QString page = QString::fromUtf8(PageTemplate);
        // The template is written with LF, but the served page ends every line with CR LF.
        page.replace("\n", "\r\n");
        const SettingsStore s = fixture.store();
        for (int n = 1; n <= 8; ++n) {
            // For each n, the AM box uses station n and the FM box uses station n + 8. For
            // example, n = 2 gives A2/AM2/Station-2 and F2/FM2/Station-10.
            for (const auto &[band, param, station] : {std::tuple{"AM", "A", n}, std::tuple{"FM", "F", n + 8}}) {
                const QString value = s.ReadSetting("Preset", QStringLiteral("%1%2").arg(band).arg(n));
                // An empty frequency drops the value attribute entirely, while a name always gets
                // value='', even when it is empty.
                page.replace(QStringLiteral("{%1%2}").arg(param).arg(n),
                             value.isEmpty() ? QString() : QStringLiteral(" value='%1'").arg(escaped(value)));
                page.replace(QStringLiteral("{%1%2n}").arg(param).arg(n),
                             escaped(s.ReadSetting(QStringLiteral("Station-%1").arg(station), "Name")));
            }
        }
        page.replace("{FM}", fmLine);
        // Encoded as the server sends it, so the comparison is byte for byte.
        return toShiftJis(page);
    }

    static QByteArray bodyOf(const QByteArray &response)
    {
        return response.mid(response.indexOf("\r\n\r\n") + 4);
    }

    // Read raw so a before/after comparison proves a request wrote nothing at all.
    QByteArray settingFile() const { return readFile(fixture.home.filePath("setting.ini")); }

    CoreFixture fixture;
};

TEST_F(PresetPageRequest, PlainVisitShowsTheStoredValuesAndChangesNothing)
{
    // A preset never stored shows a box without a value.
    fixture.store().WriteSetting("Preset", "FM8", "");
    const QByteArray before = settingFile();
    const QByteArray response = fixture.get("/preset.asp");

    ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
    EXPECT_EQ(bodyOf(response), expectedPage(FmLineShark));
    // FM8 was stored empty, so its box has no value attribute.
    EXPECT_TRUE(bodyOf(response).contains("<input type='text' name='F8' size='7'> MHz\r\n  </tr>\r\n"));
    EXPECT_TRUE(bodyOf(response).contains(toShiftJis("name='A1n' size='7' value='ＮＨＫ第一'></td>\r\n")));
    EXPECT_EQ(settingFile(), before);
    // No report means the page sent nothing to the receiver.
    EXPECT_TRUE(fixture.reports().isEmpty()) << "the preset page tuned the receiver";
}

// Each band's edges, per model: at, just inside and just outside.
struct LimitCase
{
    // Stored as Device/Version; "1" or empty counts as a Shark.
    const char *model;
    const char *parameter;
    const char *key;
    const char *value;
    // Whether the typed text is stored exactly as sent, or the previous preset stays.
    bool stored;
};

TEST_F(PresetPageRequest, FrequenciesAreStoredOnlyWithinTheModelsLimits)
{
    // Unlike the preset boxes, this path stores the text as typed: "1629.9" and "1134kHz" are kept
    // verbatim. 1630 and "abc" are refused, and model "1" refuses FM 76.0, which model "2"
    // accepts.
    const LimitCase cases[] = {
        {"1", "A1", "AM1", "529", false},     {"1", "A1", "AM1", "530", true},
        {"1", "A1", "AM1", "531", true},      {"1", "A1", "AM1", "1629", true},
        {"1", "A1", "AM1", "1629.9", true},   {"1", "A1", "AM1", "1630", false},
        {"RM", "A8", "AM8", "529.9", false},  {"RM", "A8", "AM8", "1630", false},
        {"1", "F1", "FM1", "83.5", false},    {"1", "F1", "FM1", "83.6", true},
        {"1", "F1", "FM1", "108.0", true},    {"1", "F1", "FM1", "108.1", false},
        {"", "F1", "FM1", "83.5", false},     {"", "F1", "FM1", "83.6", true},
        {"1", "F1", "FM1", "76.0", false},    {"2", "F1", "FM1", "75.9", false},
        {"2", "F1", "FM1", "76.0", true},     {"2", "F1", "FM1", "108.0", true},
        {"2", "F1", "FM1", "108.1", false},   {"RM", "F8", "FM8", "75.9", false},
        {"RM", "F8", "FM8", "76.0", true},    {"RM", "F8", "FM8", "108.0", true},
        {"RM", "F8", "FM8", "108.1", false},  {"1", "A2", "AM2", "abc", false},
        {"1", "A2", "AM2", "1134kHz", true},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("model '%1', %2=%3").arg(c.model, c.parameter, c.value).toStdString());
        SettingsStore s = fixture.store();
        // Written before the request so both the limits and the FM line follow this case's model.
        s.WriteSetting("Device", "Version", c.model);
        // Read again for each case, because earlier accepted cases change the stored preset.
        const QString before = s.ReadSetting("Preset", c.key);
        const QByteArray query = QByteArray(c.parameter) + '=' + QByteArray(c.value).toPercentEncoding();
        const QByteArray body = bodyOf(fixture.get("/preset.asp?" + QString::fromLatin1(query)));

        // Frequencies are stored without "set"; a refused one leaves the key untouched.
        EXPECT_EQ(s.ReadSetting("Preset", c.key), c.stored ? QString::fromLatin1(c.value) : before);
        const bool shark = QByteArray(c.model) == "1" || QByteArray(c.model).isEmpty();
        // The page answering a submit shows whatever is stored now.
        EXPECT_EQ(body, expectedPage(shark ? FmLineShark : FmLineOthers));
    }
    EXPECT_TRUE(fixture.reports().isEmpty()) << "the preset page tuned the receiver";
}

TEST_F(PresetPageRequest, EmptyFieldsKeepTheirPresets)
{
    const QByteArray before = settingFile();
    // Empty frequency fields leave their presets as they were.
    const QByteArray body = bodyOf(fixture.get("/preset.asp?A1=&A2=&F1=&F8="));
    EXPECT_EQ(settingFile(), before);
    EXPECT_EQ(body, expectedPage(FmLineShark));
}

TEST_F(PresetPageRequest, NamesAreStoredAndClearedOnlyWithSet)
{
    QSignalSpy namesChanged(&fixture.core->stationNames(), &StationNames::changed);
    // Without "set" the names stay, whatever the boxes say.
    fixture.get("/preset.asp?A1n=Other&F2n=Other");
    EXPECT_EQ(fixture.store().ReadSetting("Station-1", "Name"), "ＮＨＫ第一");
    EXPECT_EQ(fixture.store().ReadSetting("Station-10", "Name"), "J-WAVE");
    EXPECT_EQ(namesChanged.count(), 0);

    // As a browser sends the form: Japanese in Shift_JIS, percent-encoded.
    const QByteArray name = toShiftJis("ＦＭ東京").toPercentEncoding();
    const QByteArray set = toShiftJis("設定").toPercentEncoding();
    const QByteArray response =
        fixture.get(QString::fromLatin1("/preset.asp?A1=&A1n=&A2n=TBS&F1n=" + name + "&F2n=&set=" + set));

    // With "set", an empty name clears its station, while the empty A1 frequency still changes
    // nothing.
    EXPECT_EQ(fixture.store().ReadSetting("Station-1", "Name"), "");
    EXPECT_EQ(fixture.store().ReadSetting("Station-2", "Name"), "TBS");
    EXPECT_EQ(fixture.store().ReadSetting("Station-9", "Name"), "ＦＭ東京");
    EXPECT_EQ(fixture.store().ReadSetting("Station-10", "Name"), "");
    // A single signal for the whole submit, although four names changed.
    EXPECT_EQ(namesChanged.count(), 1) << "the player window's station tips were not told";
    EXPECT_EQ(bodyOf(response), expectedPage(FmLineShark));
    EXPECT_TRUE(bodyOf(response).contains(toShiftJis("name='F1n' size='7' value='ＦＭ東京'>")));
}

TEST_F(PresetPageRequest, ValuesAreEscapedWhereTheyAreShown)
{
    // Submitted through the page, and written by hand ("&" cannot come through a form value).
    fixture.get("/preset.asp?A1n=%3Cb%3E%22O'Neil%22%3C%2Fb%3E&A1=600'%3E%3Cscript%3E&set=1");
    // Written directly, since a form value cannot carry "&".
    fixture.store().WriteSetting("Station-16", "Name", "R&B <FM>");
    const QByteArray body = bodyOf(fixture.get("/preset.asp"));

    EXPECT_EQ(fixture.store().ReadSetting("Station-1", "Name"), "<b>\"O'Neil\"</b>");
    EXPECT_TRUE(body.contains("name='A1' size='7' value='600&#39;&gt;&lt;script&gt;'> KHz\r\n"));
    EXPECT_TRUE(body.contains("name='A1n' size='7' value='&lt;b&gt;&quot;O&#39;Neil&quot;&lt;/b&gt;'></td>\r\n"));
    EXPECT_TRUE(body.contains("name='F8n' size='7' value='R&amp;B &lt;FM&gt;'></tr>\r\n"));
    // No raw tag from either value reaches the page.
    EXPECT_FALSE(body.contains("<script>"));
    EXPECT_EQ(body, expectedPage(FmLineShark));
}

TEST_F(PresetPageRequest, LineBreaksAndNulNeverSplitASettingAndValuesAreCapped)
{
    // CR, LF and NUL inside values must not start a new line or section in setting.ini.
    fixture.get("/preset.asp?A1=600%0D%0A[Auth]%0D%0APass=x&A3n=a%0D%0A[Auth]%0AUser=evil%00b&set=1");

    SettingsStore s = fixture.store();
    // The stored user is unchanged by the injected lines.
    EXPECT_EQ(s.ReadSetting("Auth", "User"), "radio");
    EXPECT_NE(s.ReadSetting("Auth", "Pass"), "x");
    QByteArray file = settingFile();
    EXPECT_EQ(file.count("\r\n[Auth]\r\n"), 1) << file.constData();
    // Each CR and each LF becomes one space, so "600\r\n[Auth]\r\nPass=x" is stored as "600
    // [Auth]  Pass=x".
    EXPECT_TRUE(file.contains("\r\nAM1=600  [Auth]  Pass=x\r\n")) << file.constData();
    // A lone LF becomes one space and NUL becomes a space too, so "evil\0b" is stored as "evil b".
    EXPECT_TRUE(file.contains("\r\nName=a  [Auth] User=evil b\r\n")) << file.constData();

    const QString longName(3000, QLatin1Char('x'));
    // F3 is "90." followed by 2000 zeros, 2003 characters, and the name is 3000 characters.
    fixture.get("/preset.asp?A4n=" + longName + "&F3=90." + QString(2000, QLatin1Char('0')) + "&set=1");
    // The name was cut to 1 KiB; the frequency's digits were too.
    file = settingFile();
    EXPECT_TRUE(file.contains("\r\nName=" + QByteArray(1024, 'x') + "\r\n"));
    // Capped at 1024 characters: "90." plus 1021 zeros, which is still a frequency inside the FM
    // limits.
    EXPECT_TRUE(file.contains("\r\nFM3=90." + QByteArray(1021, '0') + "\r\n"));
}

} // namespace
