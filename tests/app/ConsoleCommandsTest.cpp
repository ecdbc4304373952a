/*
 * Tests the console commands: reading a new password from standard input, storing it with
 * SetPasswordCommand in a settings folder, and building the page addresses. Temporary files stand
 * in for standard input, the prompt and the output streams, so each case can read back exactly
 * what a command wrote.
 */
#include "app/ConsoleCommands.h"
#include "settings/Settings.h"
#include "web/PasswordHash.h"

#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace korvanet;

namespace {

struct FileCloser
{
    // Closing a file made by tmpfile also removes it, so each temporary file is gone when its
    // unique_ptr drops it at the end of a loop pass.
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A real file standing in for a pipe: not a terminal, so read once.
File fileWith(const QByteArray &text)
{
    // The text is written and then rewound, so the code under test reads it from its first byte.
    File file(std::tmpfile());
    std::fwrite(text.constData(), 1, size_t(text.size()), file.get());
    std::rewind(file.get());
    return file;
}

QString contents(std::FILE *file)
{
    // Rewinds first, because the command left the position at the end of what it wrote.
    std::rewind(file);
    QByteArray text;
    char buffer[256];
    // Reads in 256-byte pieces until fread returns 0 at end of file.
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, qsizetype(n));
    return QString::fromUtf8(text);
}

} // namespace

TEST(ConsoleCommands, PasswordFromStandardInputIsItsFirstLine)
{
    // Only the first line counts, ended by \n or \r\n; a bare \n gives an empty password, while
    // input that ends before any character gives no value at all.
    const struct { QByteArray input; std::optional<QString> password; } cases[] = {
        {"secret\n", QStringLiteral("secret")},
        {"with space\r\nsecond line\n", QStringLiteral("with space")},
        {"no line end", QStringLiteral("no line end")},
        {"\n", QString()},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const File in = fileWith(c.input);
        const File prompt(std::tmpfile());
        QString error;
        EXPECT_EQ(ReadNewPassword(in.get(), prompt.get(), error), c.password) << c.input.constData();
        // The prompt is a temporary file, not a terminal, so nothing may be written to it.
        EXPECT_TRUE(contents(prompt.get()).isEmpty()) << "no prompt without a terminal";
    }
}

// Stores only a hash that the web pages accept, refuses an empty password, and tells
// to restart when the program runs on the folder (it holds the instance lock).
TEST(ConsoleCommands, SetPasswordStoresTheHashOnly)
{
    // Status 1 for an empty line and for no input; "restart" is printed only while the lock is
    // held.
    const struct { QByteArray input; bool running; int status; bool stored; bool restart; } cases[] = {
        {"secret\n", false, 0, true, false},
        {"secret\n", true, 0, true, true},
        {"\n", false, 1, false, false},
        {"", false, 1, false, false},
    };
    for (const auto &c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString folder = QDir(root.path()).filePath(QStringLiteral("not yet made"));
        // The folder must exist to hold the lock file; when no program runs it is removed again,
        // so SetPasswordCommand has to create it itself.
        QDir().mkpath(folder);
        QLockFile lock(QDir(folder).filePath(QStringLiteral("korvanet.lock")));
        if (c.running) {
            // tryLock(0) takes the lock at once or fails, and the held lock plays the running
            // program.
            ASSERT_TRUE(lock.tryLock(0));
        }
        if (!c.running)
            QDir(folder).removeRecursively();
        const File in = fileWith(c.input);
        const File out(std::tmpfile());
        const File err(std::tmpfile());
        EXPECT_EQ(SetPasswordCommand(folder, in.get(), out.get(), err.get()), c.status) << c.input.constData();
        // Reads setting.ini back as the program would, after the command has written it.
        const SettingsStore store(folder);
        const QString stored = SettingsReader(store).storedPassword();
        EXPECT_EQ(PasswordHash::isHash(stored), c.stored) << c.input.constData();
        if (c.stored) {
            EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("secret")));
        }
        EXPECT_EQ(contents(out.get()).contains(QStringLiteral("restart")), c.restart) << c.input.constData();
        // Error output stays empty exactly when the command succeeds.
        EXPECT_EQ(contents(err.get()).isEmpty(), c.status == 0) << contents(err.get()).toStdString();
    }
}

TEST(ConsoleCommands, UrlsNameTheControlPageTheListenPageAndTheStream)
{
    // Web address and port for the control page and the listen page, then the streaming port for
    // the stream.
    EXPECT_EQ(PageUrls(QStringLiteral("192.168.1.20"), QStringLiteral("3031"), QStringLiteral("3032")),
              QStringList({QStringLiteral("http://192.168.1.20:3031/default.asp"),
                           QStringLiteral("http://192.168.1.20:3031/listen.html"),
                           QStringLiteral("http://192.168.1.20:3032/default.asf")}));
}
