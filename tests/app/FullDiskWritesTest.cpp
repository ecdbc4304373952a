// Writes of the program's own files when the disk of its folder is full: the old
// file stays whole under its name, nothing else is left behind, and the log says
// so once.
#include "CoreFixture.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

struct Case
{
    const char *name;
    const char *file;     // in the program folder
    const char *category; // of the log line
    std::function<void(CoreFixture &)> write;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

const std::vector<Case> Cases = {
    {"a setting", "setting.ini", "settings",
     [](CoreFixture &f) { f.store().WriteSetting("Preset", "FM1", QStringLiteral("90.0")); }},
    {"a record of a recording", "recorded.ini", "settings",
     [](CoreFixture &f) { f.store().WriteRecorded("take.wma", "Title", QStringLiteral("x").repeated(8192)); }},
    {"a reservation booked through the page", "reserve_day.dat", "settings",
     [](CoreFixture &f) {
         const int year = QDate::currentDate().year() + 1;
         // "追加" in Shift_JIS, percent-encoded as a browser sends it.
         const QByteArray answer = f.post(
             QStringLiteral("/reserves.asp"),
             "R1=Single&Year=" + QByteArray::number(year)
                 + "&Month=01&Date=05&Hour=08&Min=00&HourE=09&MinE=00&R2=V2&T1=full&B1=%92%C7%89%C1");
         EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(200).constData();
     }},
};

class FullDiskWrite : public ::testing::TestWithParam<Case>
{
};

TEST_P(FullDiskWrite, KeepsTheOldFileWholeAndSaysSoOnce)
{
    const Case &c = GetParam();
    CoreFixture f;
    writeFile(f.home.filePath("recorded.ini"), "[old.wma]\r\nTitle=old\r\n");
    // Far enough ahead that no tick of the scheduler touches it.
    const QByteArray later = QByteArray::number(QDate::currentDate().year() + 2);
    writeFile(f.home.filePath("reserve_day.dat"),
              "\"" + later + "/02/10 21:00\",\"" + later + "/02/10 22:00\",\"AM1\",\"\"\r\n");
    SmallDisk disk(f.home.path());
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    ASSERT_EQ(f.start(), std::nullopt);
    // Start-up's own writes (the password's hash) land before the disk fills.
    ASSERT_TRUE(waitUntil([&] { return f.store().ReadSetting("Auth", "Pass") != QLatin1String("secret"); }));
    const QString path = f.home.filePath(QString::fromLatin1(c.file));
    const QByteArray before = readFile(path);
    ASSERT_FALSE(before.isEmpty());
    QStringList names = QDir(f.home.path()).entryList(QDir::Files | QDir::Hidden);
    names << QStringLiteral("filler");
    names.sort();
    ASSERT_TRUE(disk.fillUpTo(0));

    LogCapture log(c.category);
    c.write(f);
    EXPECT_EQ(readFile(path), before);
    // The writer's thread tells the logic thread.
    waitUntil([&] { return log.count(QStringLiteral("cannot write")) > 0; });
    QStringList warnings;
    for (const LogCapture::Line &line : log.take())
        if (line.type != QtDebugMsg && line.type != QtInfoMsg)
            warnings << line.text;
    EXPECT_EQ(QDir(f.home.path()).entryList(QDir::Files | QDir::Hidden), names) << "nothing half-written is left";
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.front().contains(QString::fromLatin1(c.file))) << warnings.front().toStdString();
    EXPECT_TRUE(f.get(QStringLiteral("/reserves.asp")).startsWith("HTTP/1.1 200 ")) << "the program goes on";
    // Ends before its disk goes.
    f.core->shutdown();
    f.core.reset();
}

INSTANTIATE_TEST_SUITE_P(Files, FullDiskWrite, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::to_string(info.index); });

} // namespace
