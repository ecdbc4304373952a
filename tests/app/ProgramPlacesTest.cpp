/*
 * Checks where LocateProgramPlaces puts the program folder and the shipped help and profile
 * folders. It covers a build folder, an installed bin/ beside share/korvanet/, and a lone
 * executable, each with and without a home folder. A given home replaces only the program folder,
 * while help and profiles stay with the executable's own folder or share/korvanet. An installed
 * tree without a home uses korvanet under the config folder.
 */
#include "app/ProgramPlaces.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvanet;

// The program folder and the shipped files for a build folder, an installed tree
// (bin/ beside share/korvanet/) and a lone executable, with and without --home.
TEST(ProgramPlaces, FolderFollowsHowTheProgramWasPutThere)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("build/help")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("usr/bin")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("usr/share/korvanet/help")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("alone")));
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString home = dir.filePath(QStringLiteral("home"));

    const struct
    {
        const char *executable;
        QString home;
        const char *programFolder;
        const char *dataFolder;
        bool installed;
    } cases[] = {
        {"build", {}, "build", "build", false},
        {"build", home, "home", "build", false},
        {"usr/bin", {}, "config/korvanet", "usr/share/korvanet", true},
        {"usr/bin", home, "home", "usr/share/korvanet", true},
        {"alone", {}, "alone", "alone", false},
    };
    for (const auto &c : cases) {
        const ProgramPlaces places =
            LocateProgramPlaces(c.home, dir.filePath(QString::fromLatin1(c.executable)), config);
        const QString data = dir.filePath(QString::fromLatin1(c.dataFolder));
        EXPECT_EQ(places.programFolder, dir.filePath(QString::fromLatin1(c.programFolder))) << c.executable;
        EXPECT_EQ(places.helpFolder, data + QStringLiteral("/help")) << c.executable;
        EXPECT_EQ(places.profileFolder, data + QStringLiteral("/profiles")) << c.executable;
        EXPECT_EQ(places.installed, c.installed) << c.executable;
    }
}
