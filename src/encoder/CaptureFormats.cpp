#include "encoder/CaptureFormats.h"

extern "C" {
#include <libavdevice/version_major.h>
}

#include <dlfcn.h>

#include <mutex>

namespace korvanet {
namespace {

#define KORVANET_TEXT(x) #x
#define KORVANET_SONAME(major) "libavdevice.so." KORVANET_TEXT(major)
// The major version the program was built against: the same interface.
constexpr const char *AvDeviceLibrary = KORVANET_SONAME(LIBAVDEVICE_VERSION_MAJOR);
#undef KORVANET_SONAME
#undef KORVANET_TEXT

QString load()
{
    // Never closed: libavformat keeps pointers into it once registered.
    void *library = ::dlopen(AvDeviceLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return QString::fromLocal8Bit(::dlerror());
    using RegisterAll = void (*)();
    const auto registerAll = reinterpret_cast<RegisterAll>(::dlsym(library, "avdevice_register_all"));
    if (!registerAll)
        return QStringLiteral("%1 has no avdevice_register_all").arg(QLatin1String(AvDeviceLibrary));
    registerAll();
    return {};
}

} // namespace

QString LoadCaptureFormats()
{
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] { failure = load(); });
    return failure;
}

} // namespace korvanet
