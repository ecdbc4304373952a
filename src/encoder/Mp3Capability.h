#pragma once

#include <QString>

namespace korvanet {

class SettingsStore;

// The MP3 codec's readiness as the emulated registry records it: the format SDK's
// MP3 entry and the codec driver, and whether the full codec is there (here: FFmpeg
// offers the libmp3lame encoder). Main thread.
inline const QString Mp3Capable = QStringLiteral("Capable");
inline const QString Mp3NotCapable = QStringLiteral("Not Capable");
inline const QString Mp3Limited = QStringLiteral("Limited");
inline const QString Mp3LimitedNoFile = QStringLiteral("Limited_NoFile");

// Where the test reads: the SDK's entry for wave format 85 (MPEG Layer-3) and the
// codec driver value with its limited and full codec files.
inline const QString Mp3SdkKey = QStringLiteral("Windows Media\\WMSDK\\AudioEncode");
inline const QString Mp3SdkValue = QStringLiteral("85");
inline const QString Mp3DriverKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32");
inline const QString Mp3DriverValue = QStringLiteral("msacm.l3acm");
inline const QString LimitedMp3Codec = QStringLiteral("l3codeca.acm");
inline const QString FullMp3Codec = QStringLiteral("l3codecp.acm");

// One of the four texts above.
QString MP3Capability(const SettingsStore &store, bool fullCodecPresent);
// Creates the SDK entry. Linux has no operating system tag that needs the
// companion tool, so the entry is always written here.
void AddMP3Capability(SettingsStore &store);
// Points the codec driver at the full codec; false when there is none.
bool ExpandMP3BitRate(SettingsStore &store, bool fullCodecPresent);

// The full codec: FFmpeg offers the libmp3lame encoder.
bool FullMp3CodecPresent();
// Stands for the system folder: the folder of the codec library.
QString CodecSystemFolder();

} // namespace korvanet
