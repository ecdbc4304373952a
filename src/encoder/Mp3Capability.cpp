#include "encoder/Mp3Capability.h"

#include "base/Log.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace korvanet {
namespace {

const QString NoEntry = QStringLiteral("NoEntry");

} // namespace

QString MP3Capability(const SettingsStore &store, bool fullCodecPresent)
{
    if (store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, Mp3SdkKey, Mp3SdkValue) == NoEntry)
        return Mp3NotCapable;
    const QString driver = store.RegReadStringOrNoEntry(SettingsStore::LocalMachine, Mp3DriverKey, Mp3DriverValue);
    if (driver.contains(LimitedMp3Codec) || driver == NoEntry)
        return fullCodecPresent ? Mp3Limited : Mp3LimitedNoFile;
    return Mp3Capable;
}

void AddMP3Capability(SettingsStore &store)
{
    // A failed write is not told: the next MP3 choice tests again.
    if (!store.RegWriteString(SettingsStore::ClassesRoot, Mp3SdkKey, Mp3SdkValue, QString()))
        qCWarning(lcEncoder) << "could not write the MP3 entry to registry.ini; the next MP3 choice asks again";
}

bool ExpandMP3BitRate(SettingsStore &store, bool fullCodecPresent)
{
    if (!fullCodecPresent)
        return false;
    const QString folder = CodecSystemFolder();
    store.RegWriteString(SettingsStore::LocalMachine, Mp3DriverKey, Mp3DriverValue,
                         folder + QLatin1Char('/') + FullMp3Codec);
    return true;
}

bool FullMp3CodecPresent()
{
    return avcodec_find_encoder_by_name("libmp3lame") != nullptr;
}

QString CodecSystemFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void *>(&avcodec_version), &info) == 0 || !info.dli_fname)
        return QStringLiteral("/usr/lib");
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

} // namespace korvanet
