// The recording folder as the recorded files page lists it and removes from it,
// on real files, folders and links.
#include "TestSupport.h"

#include "recording/RecordingFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Each test gets a temporary home holding rec/ with a sub folder and sub/inner.wma, plus
// secret.txt one level above rec/, so a removal that left the folder would show as a changed or
// missing file.
class RecordingFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(home.path()).mkpath("rec/sub"));
        writeFile(outside("secret.txt"), "outside");
        writeFile(rec("sub/inner.wma"), "inner");
    }
    // Called with no name, rec() gives the folder itself.
    QString rec(const QString &name = {}) const { return home.filePath("rec/" + name); }
    QString outside(const QString &name) const { return home.filePath(name); }

    QTemporaryDir home;
};

// Regular files only: what the page lists it can delete, and it never deletes a link.
TEST_F(RecordingFolder, ListsVisibleRegularFilesSortedByName)
{
    for (const char *name : {"b.wma", "a.mp3", "番組.wma", ".hidden.wma", "A.wma"})
        writeFile(rec(name), "x");
    ASSERT_TRUE(QFile::link(outside("secret.txt"), rec("link.wma")));
    ASSERT_TRUE(QFile::link(rec("b.wma"), rec("inner-link.wma")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(rec("pipe.wma")).constData(), 0600), 0);
    // Only visible regular files are listed, sorted with capitals first ("A.wma" before "a.mp3").
    // Links to files inside or outside, the pipe, the hidden file and sub are all left out.
    EXPECT_EQ(RecordingFolderFiles(rec()), QStringList({"A.wma", "a.mp3", "b.wma", "番組.wma"}));
    // A folder that does not exist lists as empty.
    EXPECT_EQ(RecordingFolderFiles(home.filePath("missing")), QStringList());
}

TEST_F(RecordingFolder, RemovesOnlyWhatLiesDirectlyInTheFolder)
{
    writeFile(rec("take.wma"), "take");
    ASSERT_TRUE(QFile::link(outside("secret.txt"), rec("out.wma")));
    ASSERT_TRUE(QFile::link(home.filePath("nowhere"), rec("dangling.wma")));
    ASSERT_TRUE(QFile::link(rec("sub/inner.wma"), rec("in.wma")));
    ASSERT_TRUE(QFile::link(home.path(), rec("up")));
    writeFile(rec(".hidden.wma"), "hidden");
    ASSERT_EQ(::mkfifo(QFile::encodeName(rec("pipe.wma")).constData(), 0600), 0);

    struct Case
    {
        QString name;
        Removal result;
        QStringList gone;     // paths that must not exist afterwards
    };
    // Every name that is not a visible regular file directly in the folder is refused: path parts,
    // an absolute path, ".", "..", the empty name, a name with a NUL, the sub folder, each link,
    // the hidden file and the pipe. Only the absent name reports Missing.
    const Case cases[] = {
        {"../secret.txt", Removal::Refused, {}},
        {outside("secret.txt"), Removal::Refused, {}},
        {"sub/inner.wma", Removal::Refused, {}},
        {"up/secret.txt", Removal::Refused, {}},
        {"..", Removal::Refused, {}},
        {".", Removal::Refused, {}},
        {"", Removal::Refused, {}},
        {QStringLiteral("take.wma") + QChar(0), Removal::Refused, {}},
        {"sub", Removal::Refused, {}},
        {"out.wma", Removal::Refused, {}},
        {"dangling.wma", Removal::Refused, {}},
        {"in.wma", Removal::Refused, {}}, // a link, even one that stays inside
        {".hidden.wma", Removal::Refused, {}},
        {"pipe.wma", Removal::Refused, {}},
        {"missing.wma", Removal::Missing, {}},
        {"take.wma", Removal::Removed, {rec("take.wma")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(RemoveRecordingFile(rec(), c.name).result, c.result);
        // Both files outside the folder's top level must be unchanged after every case.
        EXPECT_EQ(readFile(outside("secret.txt")), "outside");
        EXPECT_EQ(readFile(rec("sub/inner.wma")), "inner");
        for (const QString &path : c.gone)
            EXPECT_FALSE(QFileInfo(path).isSymLink() || QFileInfo::exists(path)) << path.toStdString();
    }
    // The refused links, the hidden file, the pipe and the folder all remain after the loop.
    EXPECT_TRUE(QFileInfo(rec("out.wma")).isSymLink());
    EXPECT_TRUE(QFileInfo(rec("dangling.wma")).isSymLink());
    EXPECT_TRUE(QFileInfo(rec("in.wma")).isSymLink());
    EXPECT_EQ(readFile(rec(".hidden.wma")), "hidden");
    EXPECT_TRUE(QFileInfo::exists(rec("pipe.wma")));
    EXPECT_TRUE(QFileInfo(rec("sub")).isDir());
}

} // namespace
