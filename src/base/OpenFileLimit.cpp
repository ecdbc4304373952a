#include "base/OpenFileLimit.h"

#include <algorithm>

namespace korvanet {
namespace {

// fs.nr_open's default: the most a soft limit can be without a changed sysctl.
constexpr rlim_t KernelCeiling = 1024 * 1024;

std::optional<OpenFileLimit> currentLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    return OpenFileLimit{limit.rlim_cur, limit.rlim_max};
}

} // namespace

OpenFileLimit RaisedOpenFileLimit(OpenFileLimit current)
{
    const rlim_t target = current.hard == RLIM_INFINITY ? KernelCeiling : current.hard;
    return {std::max(current.soft, target), current.hard};
}

std::optional<OpenFileLimitChange> RaiseOpenFileLimit()
{
    const std::optional<OpenFileLimit> before = currentLimit();
    if (!before)
        return std::nullopt;
    const OpenFileLimit wanted = RaisedOpenFileLimit(*before);
    if (wanted != *before) {
        const rlimit limit{wanted.soft, wanted.hard};
        setrlimit(RLIMIT_NOFILE, &limit); // on failure the old limit stays, as read back below
    }
    const std::optional<OpenFileLimit> after = currentLimit();
    return OpenFileLimitChange{*before, after.value_or(*before)};
}

} // namespace korvanet
