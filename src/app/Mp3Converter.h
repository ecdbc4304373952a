#pragma once

#include <QString>

namespace korvanet {

class Settings;

// The converter companion's process name; TerminateByCaption finds it by this.
inline const QString Mp3ConverterName = QStringLiteral("Mp3Forge");

// Hands `recordingPath` to the converter: writes `Convert`/`File`, then starts
// Mp3Forge by its bare name, found beside the running program, then in the program
// folder, then on PATH, with the program folder as its working folder. Does not
// wait for it. A converter that cannot be started leaves the recording as it is;
// that goes to the log only. Main thread.
void StartMp3Converter(Settings &settings, const QString &recordingPath, const QString &executableFolder);

} // namespace korvanet
