#include "TestSupport.h"
#include "settings/ShiftJis.h"
#include "settings/SettingsStore.h"
#include "web/BasicAuth.h"
#include "web/PasswordHash.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace korvanet;

namespace {

TEST(DecBase64, DecodesShiftJisAndFailsEmpty)
{
    EXPECT_EQ(DecBase64(QStringLiteral("dXNlcjpwYXNz")), QStringLiteral("user:pass"));
    EXPECT_EQ(DecBase64(QString::fromLatin1(toShiftJis(QStringLiteral("ユーザ:鍵")).toBase64())),
              QStringLiteral("ユーザ:鍵"));
    EXPECT_EQ(DecBase64(QStringLiteral("!!!")), QString());
    EXPECT_EQ(DecBase64(QString()), QString());
}

TEST(SplitCredentials, OnlyTheFirstColonSeparates)
{
    const struct { QString decoded, user, password; } cases[] = {
        {QStringLiteral("user:pass"), QStringLiteral("user"), QStringLiteral("pass")},
        {QStringLiteral("user:pa:ss"), QStringLiteral("user"), QStringLiteral("pa:ss")},
        {QStringLiteral(":"), QString(), QString()},
        {QStringLiteral("userpass"), QString(), QString()},
        {QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        const Credentials credentials = splitCredentials(c.decoded);
        EXPECT_EQ(credentials.user, c.user);
        EXPECT_EQ(credentials.password, c.password);
    }
    EXPECT_EQ(UnauthorizedPage(), QStringLiteral("<html>\r\n401.2 Access Denied\r\n</html>\r\n"));
}

TEST(PasswordHash, HashesWithSaltAndVerifies)
{
    const QString stored = PasswordHash::hash(QStringLiteral("pa:ssワード"));
    EXPECT_TRUE(stored.startsWith(QLatin1String("pbkdf2-sha256$100000$")));
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("pa:ssワード")));
    EXPECT_FALSE(PasswordHash::verify(stored, QStringLiteral("pa:ssワード ")));
    EXPECT_NE(PasswordHash::hash(QStringLiteral("x"), 10), PasswordHash::hash(QStringLiteral("x"), 10));
    // A clear value (older file) still verifies.
    EXPECT_FALSE(PasswordHash::isHash(QStringLiteral("secret")));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("secret"), QStringLiteral("secret")));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("secret"), QStringLiteral("Secret")));
    EXPECT_FALSE(PasswordHash::isHash(QStringLiteral("pbkdf2-sha256$0$AAAA$AAAA")));
}

TEST(PasswordHash, ClearStoredPasswordIsReplacedByItsHash)
{
    QTemporaryDir home;
    const SettingsStore settings(home.path());
    settings.WriteSetting(QStringLiteral("Auth"), QStringLiteral("Pass"), QStringLiteral("secret"));
    const QString stored = PasswordHash::upgradeStoredPassword(settings);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Auth"), QStringLiteral("Pass")), stored);
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("secret")));
    EXPECT_FALSE(test::readFile(settings.pathOf(QStringLiteral("setting.ini"))).contains("secret"));
    EXPECT_EQ(PasswordHash::upgradeStoredPassword(settings), stored); // already a hash
}

TEST(Authenticator, ChecksUserWithCaseAndAcceptsTheRunSecret)
{
    Authenticator auth;
    auth.setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 100));
    EXPECT_TRUE(auth.CheckUser(QStringLiteral("user"), QStringLiteral("pass")));
    EXPECT_FALSE(auth.CheckUser(QStringLiteral("USER"), QStringLiteral("pass")));
    EXPECT_TRUE(auth.CheckUser(QStringLiteral("user"), auth.runSecret()));
    EXPECT_FALSE(auth.CheckUser(QStringLiteral("other"), auth.runSecret()));
    Authenticator another;
    EXPECT_NE(auth.runSecret(), another.runSecret());
}

} // namespace

namespace {

TEST(Authenticator, AsyncChecksShareOneDerivationAndSkipGoneRequests)
{
    Authenticator auth;
    auth.setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 1000));
    QObject alive;
    auto gone = std::make_unique<QObject>();
    std::vector<bool> answers;
    bool goneAnswered = false;
    for (int i = 0; i < 3; ++i)
        auth.checkUserAsync(QStringLiteral("user"), QStringLiteral("pass"), &alive,
                            [&](CheckAnswer a) { answers.push_back(a == CheckAnswer::Match); });
    auth.checkUserAsync(QStringLiteral("user"), QStringLiteral("pass"), gone.get(),
                        [&](CheckAnswer) { goneAnswered = true; });
    auth.checkUserAsync(QStringLiteral("user"), QStringLiteral("wrong"), &alive,
                        [&](CheckAnswer a) { answers.push_back(a == CheckAnswer::Match); });
    gone.reset();
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 4; }));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<bool>{false, true, true, true}));
    EXPECT_FALSE(goneAnswered);
    // Passed credentials are now answered at once.
    bool atOnce = false;
    auth.checkUserAsync(QStringLiteral("user"), QStringLiteral("pass"), &alive, [&](CheckAnswer a) { atOnce = a == CheckAnswer::Match; });
    EXPECT_TRUE(atOnce);
}

TEST(Authenticator, RefusesAtOnceBeyondTheChecksWaitingAndSkipsAbandonedOnes)
{
    Authenticator auth;
    auth.setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass")));
    auto gone = std::make_unique<QObject>();
    std::vector<CheckAnswer> answers;
    for (int i = 0; i < 20; ++i)
        auth.checkUserAsync(QStringLiteral("user"), QStringLiteral("wrong%1").arg(i), gone.get(),
                            [&](CheckAnswer a) { answers.push_back(a); });
    // Beyond the distinct credentials that may wait, the answer comes at once.
    EXPECT_EQ(answers, std::vector<CheckAnswer>(20 - Authenticator::MaxChecksWaiting, CheckAnswer::Busy));
    const quint64 running = auth.derivationsStarted();
    EXPECT_GE(running, 1u);
    EXPECT_LE(running, quint64(Authenticator::MaxChecksWaiting));

    // Their clients leave: the queued derivations are skipped, the right password
    // waits for the running ones only.
    gone.reset();
    QObject alive;
    std::optional<CheckAnswer> answer;
    auth.checkUserAsync(QStringLiteral("user"), QStringLiteral("pass"), &alive,
                        [&](CheckAnswer a) { answer = a; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_EQ(*answer, CheckAnswer::Match);
    EXPECT_EQ(auth.derivationsStarted(), running + 1);
}

} // namespace
