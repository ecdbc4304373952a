// Loaded with LD_PRELOAD into the program under test: every fsync and fdatasync
// takes KORVANET_SLOW_SYNC_MS (2000 by default), as on a spun-down USB disk or a
// slow card.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

void stall()
{
    const char *text = std::getenv("KORVANET_SLOW_SYNC_MS");
    const long ms = text ? std::atol(text) : 2000;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

using SyncCall = int (*)(int);

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fsync"));
    stall();
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fdatasync"));
    stall();
    return real(fd);
}
