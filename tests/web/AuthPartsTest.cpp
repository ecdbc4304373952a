/*
 * Tests the web login pieces: Basic credential decoding and splitting, salted password hashing and
 * the upgrade of a clear stored password. It also covers the Authenticator, which checks logins
 * through asynchronous derivations with a run secret and per-address limits. LoginThrottle backs
 * an address off after a row of wrong logins, and some tests set the Clock by hand so back-off
 * timing is exact. waitUntil polls for answers that arrive later.
 */
#include "TestSupport.h"
#include "base/ShiftJis.h"
#include "settings/SettingsStore.h"
#include "web/BasicAuth.h"
#include "web/LoginThrottle.h"
#include "web/PasswordHash.h"

#include <QFile>
#include <gtest/gtest.h>

#include <optional>

using namespace korvanet;

namespace korvanet {
// Lets gtest print a CheckAnswer by name in failure messages. The table is indexed by the enum's
// value, so it must follow the order Match, NoMatch, Busy, BackedOff.
void PrintTo(CheckAnswer answer, std::ostream *out)
{
    constexpr const char *names[] = {"Match", "NoMatch", "Busy", "BackedOff"};
    *out << names[int(answer)];
}
} // namespace korvanet

namespace {

TEST(DecBase64, DecodesShiftJisAndFailsEmpty)
{
    // Decoded bytes are read as Shift JIS, so Japanese names round-trip. Input that is not base64,
    // and empty input, both give an empty string.
    EXPECT_EQ(DecBase64(QStringLiteral("dXNlcjpwYXNz")), QStringLiteral("user:pass"));
    EXPECT_EQ(DecBase64(QString::fromLatin1(toShiftJis(QStringLiteral("ユーザ:鍵")).toBase64())),
              QStringLiteral("ユーザ:鍵"));
    EXPECT_EQ(DecBase64(QStringLiteral("!!!")), QString());
    EXPECT_EQ(DecBase64(QString()), QString());
}

TEST(SplitCredentials, OnlyTheFirstColonSeparates)
{
    // Everything after the first colon is the password, so colons may appear in it. With no colon,
    // or nothing on either side, both parts come back empty.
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
    // The 401 body uses CRLF line ends.
    EXPECT_EQ(UnauthorizedPage(), QStringLiteral("<html>\r\n401.2 Access Denied\r\n</html>\r\n"));
}

TEST(PasswordHash, HashesWithSaltAndVerifies)
{
    const QString stored = PasswordHash::hash(QStringLiteral("pa:ssワード"));
    // The stored form starts with the scheme and the default 100000 iterations; a trailing space
    // in the password already fails.
    EXPECT_TRUE(stored.startsWith(QLatin1String("pbkdf2-sha256$100000$")));
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("pa:ssワード")));
    EXPECT_FALSE(PasswordHash::verify(stored, QStringLiteral("pa:ssワード ")));
    // Two hashes of one password at 10 iterations differ, which shows a fresh salt per hash.
    EXPECT_NE(PasswordHash::hash(QStringLiteral("x"), 10), PasswordHash::hash(QStringLiteral("x"), 10));
    // A clear value (older file) still verifies.
    EXPECT_FALSE(PasswordHash::isHash(QStringLiteral("secret")));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("secret"), QStringLiteral("secret")));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("secret"), QStringLiteral("Secret")));
    // A zero iteration count is not taken as a hash, even though the form fits.
    EXPECT_FALSE(PasswordHash::isHash(QStringLiteral("pbkdf2-sha256$0$AAAA$AAAA")));
}

TEST(PasswordHash, ClearStoredPasswordIsReplacedByItsHash)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    settings.WriteSetting(QStringLiteral("Auth"), QStringLiteral("Pass"), QStringLiteral("secret"));
    // Rewrites the stored clear value as its hash and returns it. The ini file then no longer
    // holds the clear text, and a second call leaves the hash as it is.
    const QString stored = PasswordHash::upgradeStoredPassword(settings);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Auth"), QStringLiteral("Pass")), stored);
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("secret")));
    EXPECT_FALSE(test::readFile(settings.pathOf(QStringLiteral("setting.ini"))).contains("secret"));
    EXPECT_EQ(PasswordHash::upgradeStoredPassword(settings), stored); // already a hash
}

TEST(Authenticator, ChecksUserWithCaseAndAcceptsTheRunSecret)
{
    const Clock clock;
    Authenticator auth(clock);
    auth.setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 100));
    EXPECT_TRUE(auth.CheckUser(QStringLiteral("user"), QStringLiteral("pass")));
    EXPECT_FALSE(auth.CheckUser(QStringLiteral("USER"), QStringLiteral("pass")));
    EXPECT_TRUE(auth.CheckUser(QStringLiteral("user"), auth.runSecret()));
    EXPECT_FALSE(auth.CheckUser(QStringLiteral("other"), auth.runSecret()));
    Authenticator another(clock);
    EXPECT_NE(auth.runSecret(), another.runSecret());
}

} // namespace

namespace {

// The address the async checks come from; throttling and earlier passes are kept per address.
const QString Client = QStringLiteral("10.0.0.2");

Credentials login(const QString &password)
{
    return {QStringLiteral("user"), password};
}

TEST(Authenticator, AsyncChecksShareOneDerivationAndSkipGoneRequests)
{
    const Clock clock;
    Authenticator auth(clock);
    auth.setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 1000));
    QObject alive;
    auto gone = std::make_unique<QObject>();
    std::vector<bool> answers;
    bool goneAnswered = false;
    // There are three identical right logins, one right login for a context deleted before the
    // answer, and one wrong login. Four callbacks fire in no fixed order, so the answers are
    // sorted before comparing.
    for (int i = 0; i < 3; ++i)
        auth.checkUserAsync(Client, login(QStringLiteral("pass")), &alive,
                            [&](CheckAnswer a) { answers.push_back(a == CheckAnswer::Match); });
    auth.checkUserAsync(Client, login(QStringLiteral("pass")), gone.get(),
                        [&](CheckAnswer) { goneAnswered = true; });
    auth.checkUserAsync(Client, login(QStringLiteral("wrong")), &alive,
                        [&](CheckAnswer a) { answers.push_back(a == CheckAnswer::Match); });
    // Deleting the context before the derivation finishes means its callback must not run.
    gone.reset();
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 4; }));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<bool>{false, true, true, true}));
    EXPECT_FALSE(goneAnswered);
    // Passed credentials are now answered at once.
    bool atOnce = false;
    // After a Match the same credentials are answered inside checkUserAsync, so atOnce is already
    // set when the call returns.
    auth.checkUserAsync(Client, login(QStringLiteral("pass")), &alive,
                        [&](CheckAnswer a) { atOnce = a == CheckAnswer::Match; });
    EXPECT_TRUE(atOnce);
}

// A clear password upgraded to its hash is the same password: who passed with it is
// not made to wait for a derivation, and a wrong one is still checked and refused.
TEST(Authenticator, AClearPasswordKeptAsItsHashKeepsWhoPassed)
{
    const Clock clock;
    Authenticator auth(clock);
    auth.setCredentials(QStringLiteral("user"), QStringLiteral("pass"));
    QObject alive;
    const auto check = [&](const QString &password) {
        std::optional<CheckAnswer> answer;
        auth.checkUserAsync(Client, login(password), &alive, [&](CheckAnswer a) { answer = a; });
        return answer;
    };
    // With a clear stored password the right one is answered synchronously.
    EXPECT_EQ(check(QStringLiteral("pass")), CheckAnswer::Match);
    auth.keepPasswordAs(PasswordHash::hash(QStringLiteral("pass"), 1000));
    EXPECT_EQ(check(QStringLiteral("pass")), CheckAnswer::Match) << "answered at once";
    // No derivation ran for the right password even after the hash replaced the clear one; the
    // wrong password below starts exactly one.
    EXPECT_EQ(auth.derivationsStarted(), 0u);
    std::optional<CheckAnswer> wrong;
    auth.checkUserAsync(Client, login(QStringLiteral("other")), &alive, [&](CheckAnswer a) { wrong = a; });
    ASSERT_TRUE(test::waitUntil([&] { return wrong.has_value(); }));
    EXPECT_EQ(wrong, CheckAnswer::NoMatch);
    EXPECT_EQ(auth.derivationsStarted(), 1u);
}

TEST(Authenticator, CapsChecksPerAddressAndInAllButChecksANewAddressAndSkipsAbandonedOnes)
{
    const Clock clock;
    Authenticator auth(clock);
    auth.setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass")));
    // gone is the context of every guess, so deleting it later leaves their queued derivations to
    // be skipped.
    auto gone = std::make_unique<QObject>();
    std::vector<CheckAnswer> refused;
    const auto guess = [&](const QString &address, int count) {
        refused.clear();
        for (int i = 0; i < count; ++i)
            auth.checkUserAsync(address, login(address + QString::number(i)), gone.get(),
                                [&](CheckAnswer a) { refused.push_back(a); });
    };
    // No more guesses of one address under way than it may make before its back-off.
    guess(Client, 20);
    // Only FailuresBeforeBackOff guesses of one address are admitted; if that is 5, then 15 of the
    // 20 come back Busy at once.
    EXPECT_EQ(refused, std::vector<CheckAnswer>(20 - LoginThrottle::FailuresBeforeBackOff, CheckAnswer::Busy));
    // Then the cap on all checks.
    const auto admitted = size_t(Authenticator::MaxChecksWaiting - LoginThrottle::FailuresBeforeBackOff);
    guess(QStringLiteral("10.0.0.3"), 5);
    EXPECT_EQ(refused, std::vector<CheckAnswer>(5 - admitted, CheckAnswer::Busy));
    const quint64 running = auth.derivationsStarted();
    // At least one derivation has begun for the queued guesses.
    EXPECT_GE(running, 1u);

    // A first login from an address without wrong ones is checked all the same; the
    // guessers leave, so their queued derivations are skipped.
    QObject alive;
    std::optional<CheckAnswer> answer;
    // A new address is admitted past the full cap; its answer comes only once a derivation runs
    // for it, not inside the call.
    auth.checkUserAsync(QStringLiteral("10.0.0.4"), login(QStringLiteral("pass")), &alive,
                        [&](CheckAnswer a) { answer = a; });
    EXPECT_FALSE(answer.has_value());
    gone.reset();
    // The long timeout lets this check wait behind the derivation already running.
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_EQ(*answer, CheckAnswer::Match);
    // Exactly one more derivation ran, for this login; the queued guesses of the deleted context
    // were skipped.
    EXPECT_EQ(auth.derivationsStarted(), running + 1);
}

// During an address's back-off nothing from it is checked; only the credentials that
// passed from that same address before, and the run secret from loopback, are served.
TEST(Authenticator, ServesABackedOffAddressOnlyItsOwnEarlierPassAndTheRunSecretFromLoopback)
{
    Clock clock;
    // A fixed start time, so the back-off can be ended exactly by advancing the clock.
    clock.setNow(QDateTime(QDate(2026, 12, 3), QTime(14, 0), Qt::UTC));
    Authenticator auth(clock);
    auth.setCredentials(QStringLiteral("user"), QStringLiteral("pass"));
    const QString household = QStringLiteral("10.0.0.2");
    const QString guesser = QStringLiteral("10.0.0.3");
    const QString localGuesser = QStringLiteral("127.0.0.5");
    const QString owner = QStringLiteral("10.0.0.9");
    QObject context;
    // Returns the answer given inside checkUserAsync, or Busy when none came synchronously. With a
    // clear stored password every case here is answered at once.
    const auto answer = [&](const QString &address, const Credentials &credentials) {
        std::optional<CheckAnswer> answered;
        auth.checkUserAsync(address, credentials, &context, [&](CheckAnswer a) { answered = a; });
        return answered.value_or(CheckAnswer::Busy);
    };
    ASSERT_EQ(answer(household, login(QStringLiteral("pass"))), CheckAnswer::Match);
    // FailuresBeforeBackOff wrong logins in a row put each of the three addresses into its
    // back-off; household had passed once before.
    for (const QString &address : {household, guesser, localGuesser})
        for (int i = 0; i < LoginThrottle::FailuresBeforeBackOff; ++i)
            ASSERT_EQ(answer(address, login(QStringLiteral("wrong"))), CheckAnswer::NoMatch);
    // owner has no failures and passes normally.
    ASSERT_EQ(answer(owner, login(QStringLiteral("pass"))), CheckAnswer::Match);

    const QString secret = auth.runSecret();
    // household may reuse only its exact earlier pass, user case included. The loopback guesser
    // still gets the run secret, but only with the configured user.
    const struct { QString address; Credentials credentials; CheckAnswer expected; } cases[] = {
        {household, login(QStringLiteral("pass")), CheckAnswer::Match},
        {household, login(QStringLiteral("wrong")), CheckAnswer::BackedOff},
        {household, {QStringLiteral("USER"), QStringLiteral("pass")}, CheckAnswer::BackedOff},
        {household, login(secret), CheckAnswer::BackedOff},
        {guesser, login(QStringLiteral("pass")), CheckAnswer::BackedOff},
        {guesser, login(secret), CheckAnswer::BackedOff},
        {localGuesser, login(secret), CheckAnswer::Match},
        {localGuesser, {QStringLiteral("other"), secret}, CheckAnswer::BackedOff},
        {localGuesser, login(QStringLiteral("pass")), CheckAnswer::BackedOff},
        {owner, login(QStringLiteral("pass")), CheckAnswer::Match},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer(c.address, c.credentials), c.expected)
            << c.address.toStdString() << " " << c.credentials.user.toStdString() << ":"
            << c.credentials.password.toStdString();

    // New credentials: what passed before is forgotten.
    auth.setCredentials(QStringLiteral("user"), QStringLiteral("pass"));
    EXPECT_EQ(answer(household, login(QStringLiteral("pass"))), CheckAnswer::BackedOff);
    // After the back-off the right password is checked again, from anywhere.
    clock.advance(std::chrono::seconds(LoginThrottle::FirstBackOff).count());
    EXPECT_EQ(answer(guesser, login(QStringLiteral("pass"))), CheckAnswer::Match);
    EXPECT_EQ(answer(household, login(QStringLiteral("pass"))), CheckAnswer::Match);
}

class LoginThrottleTest : public ::testing::Test
{
protected:
    // Fixes the clock at one instant so back-off lengths can be stepped to the second.
    LoginThrottleTest() { clock.setNow(QDateTime(QDate(2026, 12, 3), QTime(14, 0), Qt::UTC)); }
    void fail(const QString &address, int times)
    {
        for (int i = 0; i < times; ++i)
            throttle.recordFailure(address);
    }

    Clock clock;
    LoginThrottle throttle{clock};
};

TEST_F(LoginThrottleTest, BacksOffAfterFiveWrongInARowDoublingUpToAnHour)
{
    const QString other = QStringLiteral("10.0.0.3");
    test::LogCapture log("web");
    // A correct login ends the row.
    fail(Client, 4);
    throttle.recordSuccess(Client);
    fail(Client, 4);
    EXPECT_FALSE(throttle.backedOff(Client));
    // After 4 wrong ones a single try is left before the back-off.
    EXPECT_EQ(throttle.triesLeft(Client), 1);
    throttle.recordSuccess(Client);

    // Each back-off doubles from 30 s up to 1920; the next, 3840, is capped at 3600 and stays
    // there.
    const int lengths[] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (const int length : lengths) {
        fail(Client, 5);
        EXPECT_TRUE(throttle.backedOff(Client)) << length;
        EXPECT_EQ(throttle.triesLeft(Client), 0);
        EXPECT_FALSE(throttle.backedOff(other));
        // Neither a correct login nor a late wrong one changes a running back-off.
        throttle.recordSuccess(Client);
        throttle.recordFailure(Client);
        // One second short of the length the back-off still holds, and the next second ends it.
        // The tries start over, while the doubling level carries to the next row.
        clock.advance(length - 1);
        EXPECT_TRUE(throttle.backedOff(Client)) << length;
        clock.advance(1);
        EXPECT_FALSE(throttle.backedOff(Client)) << length;
        EXPECT_EQ(throttle.triesLeft(Client), LoginThrottle::FailuresBeforeBackOff);
    }
    const QStringList lines = log.lines();
    // One log line per back-off, naming the address and its length, e.g. "for 30 s".
    ASSERT_EQ(lines.size(), qsizetype(std::size(lengths)));
    for (size_t i = 0; i < std::size(lengths); ++i) {
        EXPECT_TRUE(lines[qsizetype(i)].contains(Client));
        EXPECT_TRUE(lines[qsizetype(i)].contains(QStringLiteral("for %1 s").arg(lengths[i])))
            << lines[qsizetype(i)].toStdString();
    }

    // A correct login after a back-off starts over at the shortest one.
    throttle.recordSuccess(Client);
    EXPECT_EQ(throttle.failures(Client), 0);
    fail(Client, 5);
    // Back to the shortest back-off: it still holds 29 s in and ends at 30 s.
    clock.advance(29);
    EXPECT_TRUE(throttle.backedOff(Client));
    clock.advance(1);
    EXPECT_FALSE(throttle.backedOff(Client));
}

TEST_F(LoginThrottleTest, KeepsABoundedTableAndForgetsQuietAddresses)
{
    fail(Client, 5);
    const auto address = [](int i) { return QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256); };
    // Three times the table limit of distinct addresses, one failure each, forces entries out.
    const int many = 3 * int(LoginThrottle::MaxAddresses);
    for (int i = 0; i < many; ++i)
        throttle.recordFailure(address(i));
    EXPECT_LE(throttle.trackedAddresses(), LoginThrottle::MaxAddresses);
    // An address in its back-off is forgotten last.
    EXPECT_TRUE(throttle.backedOff(Client));
    // The newest address is kept, with its one failure.
    EXPECT_EQ(throttle.failures(address(many - 1)), 1);

    // A day after its last wrong login an address starts afresh.
    const QString quiet = QStringLiteral("10.0.0.3");
    fail(quiet, 4);
    clock.advance(std::chrono::seconds(LoginThrottle::ForgetAfter).count());
    // ForgetAfter seconds later the row of 4 is gone and all tries are back. A new failure then
    // counts from zero.
    EXPECT_EQ(throttle.failures(quiet), 0);
    EXPECT_EQ(throttle.triesLeft(quiet), LoginThrottle::FailuresBeforeBackOff);
    fail(quiet, 1);
    EXPECT_EQ(throttle.triesLeft(quiet), LoginThrottle::FailuresBeforeBackOff - 1);
}

} // namespace
