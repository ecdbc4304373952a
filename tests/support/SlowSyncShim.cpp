// Loaded with LD_PRELOAD into the program under test: every fsync and fdatasync
// takes KORVANET_SLOW_SYNC_MS (2000 by default), as on a spun-down USB disk or a
// slow card. Each such call, and each unlink and rename (writes to a folder), made
// on the main thread is reported on stderr with its wall-clock time in ms:
//   slow-disk: <call> on the main thread at <ms since the epoch>
// so a test can tell that nothing it did made the main thread wait for the disk,
// however loaded the machine is.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void reportOnMainThread(const char *call)
{
    if (::syscall(SYS_gettid) != ::getpid())
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    std::fprintf(stderr, "slow-disk: %s on the main thread at %lld\n", call, ms);
}

void stall()
{
    const char *text = std::getenv("KORVANET_SLOW_SYNC_MS");
    const long ms = text ? std::atol(text) : 2000;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

template <class Call>
Call real(const char *name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

using SyncCall = int (*)(int);
using UnlinkCall = int (*)(const char *);
using UnlinkAtCall = int (*)(int, const char *, int);
using RenameCall = int (*)(const char *, const char *);
using RenameAtCall = int (*)(int, const char *, int, const char *);
using RenameAt2Call = int (*)(int, const char *, int, const char *, unsigned);

} // namespace

extern "C" int fsync(int fd)
{
    static const auto call = real<SyncCall>("fsync");
    reportOnMainThread("fsync");
    stall();
    return call(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto call = real<SyncCall>("fdatasync");
    reportOnMainThread("fdatasync");
    stall();
    return call(fd);
}

extern "C" int unlink(const char *path)
{
    static const auto call = real<UnlinkCall>("unlink");
    reportOnMainThread("unlink");
    return call(path);
}

extern "C" int unlinkat(int folder, const char *path, int flags)
{
    static const auto call = real<UnlinkAtCall>("unlinkat");
    reportOnMainThread("unlinkat");
    return call(folder, path, flags);
}

extern "C" int rename(const char *from, const char *to)
{
    static const auto call = real<RenameCall>("rename");
    reportOnMainThread("rename");
    return call(from, to);
}

extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static const auto call = real<RenameAtCall>("renameat");
    reportOnMainThread("renameat");
    return call(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    static const auto call = real<RenameAt2Call>("renameat2");
    reportOnMainThread("renameat2");
    return call(fromFolder, from, toFolder, to, flags);
}
