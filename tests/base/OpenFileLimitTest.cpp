// The open-file limit a server raises itself to at start.
#include "base/OpenFileLimit.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace korvanet {
// Lets gtest print a limit as {soft N, hard M} in failure messages.
void PrintTo(const OpenFileLimit &limit, std::ostream *out)
{
    *out << "{soft " << limit.soft << ", hard " << limit.hard << "}";
}
} // namespace korvanet

namespace {

struct LimitCase
{
    const char *name;
    OpenFileLimit current;
    OpenFileLimit raised;
};

// Shows a case by its name alone in gtest output.
void PrintTo(const LimitCase &limitCase, std::ostream *out)
{
    *out << limitCase.name;
}

class RaisedLimitTest : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P(RaisedLimitTest, SoftGoesUpToHard)
{
    EXPECT_EQ(RaisedOpenFileLimit(GetParam().current), GetParam().raised);
}

// Soft rises to hard, and a soft already at hard stays put. With an unlimited hard, soft is capped
// at 1024 * 1024 = 1048576. A soft already above that cap is kept. The last argument names each
// instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaisedLimitTest,
    ::testing::Values(LimitCase{"distribution_default", {1024, 524288}, {524288, 524288}},
                      LimitCase{"already_at_hard", {4096, 4096}, {4096, 4096}},
                      LimitCase{"unlimited_hard", {1024, RLIM_INFINITY}, {1024 * 1024, RLIM_INFINITY}},
                      LimitCase{"soft_above_the_ceiling", {2000000, RLIM_INFINITY}, {2000000, RLIM_INFINITY}}),
    [](const auto &info) { return std::string(info.param.name); });

// Restores the limit the test process started with.
class KeptLimit
{
public:
    // Saves the limit on construction and puts it back on destruction, so lowering it in the test
    // does not outlast the test.
    KeptLimit() { getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~KeptLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    KeptLimit(const KeptLimit &) = delete;
    KeptLimit &operator=(const KeptLimit &) = delete;

private:
    rlimit m_saved{};
};

TEST(OpenFileLimit, ThisProcessIsRaisedToItsHardLimit)
{
    const KeptLimit kept;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // With a hard limit of 256 or less, lowering soft to 256 would leave nothing to raise
    // afterwards.
    ASSERT_GT(limit.rlim_max, rlim_t(256)) << "the hard limit leaves nothing to raise";
    limit.rlim_cur = 256; // lowering needs no privilege
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    const rlim_t hard = limit.rlim_max;
    const std::optional<OpenFileLimitChange> change = RaiseOpenFileLimit();
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->before.soft, rlim_t(256));
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The new soft is the hard limit, or 1048576 when hard is unlimited. The hard limit itself is
    // left unchanged.
    EXPECT_EQ(limit.rlim_cur, hard == RLIM_INFINITY ? rlim_t(1024 * 1024) : hard);
    EXPECT_EQ(limit.rlim_max, hard);
    EXPECT_EQ(change->after.soft, limit.rlim_cur);
}

} // namespace
