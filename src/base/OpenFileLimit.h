#pragma once

#include <sys/resource.h>

#include <optional>

namespace korvanet {

// The process's open-file limit (RLIMIT_NOFILE): every listener, page request and
// file answer holds one descriptor, and distributions start programs at 1024.
struct OpenFileLimit
{
    rlim_t soft = 0;
    rlim_t hard = 0;
    friend bool operator==(const OpenFileLimit &, const OpenFileLimit &) = default;
};

// The limit a server asks for: the soft limit raised to the hard one. An unlimited
// hard limit is not a valid soft limit for open files; the kernel's usual ceiling
// stands in for it.
OpenFileLimit RaisedOpenFileLimit(OpenFileLimit current);

// Raises this process's soft limit as RaisedOpenFileLimit says; returns the limit
// in force before and after, or nothing when it cannot be read.
struct OpenFileLimitChange
{
    OpenFileLimit before;
    OpenFileLimit after;
};
std::optional<OpenFileLimitChange> RaiseOpenFileLimit();

} // namespace korvanet
