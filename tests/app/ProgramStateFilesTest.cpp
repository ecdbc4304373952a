// The list of the program's own files against the files a run writes: a file that
// is written but not listed would be served to anyone with the password.
#include "Booking.h"
#include "CoreFixture.h"
#include "TestSupport.h"

#include "app/Core.h"
#include "base/StateFiles.h"
#include "settings/RecordedEntry.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

TEST(ProgramStateFiles, EveryFileARunWritesInTheProgramFolderIsListed)
{
    CoreFixture f;
    ASSERT_EQ(f.start(), std::nullopt);
    // What a run writes besides its start: a recording's record, a registry value,
    // a booking of each kind.
    SettingsStore store = f.store();
    ASSERT_TRUE(RecordedEntry::StartedAt(f.clock.now(), QStringLiteral("AM1"), QString()).Write(store, "x.wma"));
    ASSERT_TRUE(store.RegWriteString(SettingsStore::CurrentUser, QStringLiteral("Software\\Korvanet"),
                                     QStringLiteral("Value"), QStringLiteral("1")));
    const QString year = QString::number(f.clock.now().date().year());
    ASSERT_TRUE(bookOneTime(f.core->reservations(), year + "/12/31", "21:00", "22:00", "V1"));
    ASSERT_TRUE(bookWeekly(f.core->reservations(), {"ON", "", "", "", "", "", ""}, "06:00", "07:00", "V1"));

    flushProgramFiles();
    const QStringList written = QDir(f.home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : {StateFile::Setting, StateFile::Recorded, StateFile::Registry, StateFile::ReserveDay,
                                StateFile::ReserveWeek, StateFile::InstanceLock})
        EXPECT_TRUE(written.contains(name)) << name.toStdString() << " was not written; written: "
                                            << written.join(' ').toStdString();
    for (const QString &name : written)
        EXPECT_TRUE(StateFileNames.contains(name)) << name.toStdString() << " is written but not a listed state file";
    f.core->shutdown();
}

} // namespace
