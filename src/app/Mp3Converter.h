#pragma once

#include "base/StateFiles.h"

#include <QString>
#include <QStringList>

namespace korvanet {

class Settings;
class SettingsStore;

// The converter companion's process name; TerminateByCaption finds it by this.
inline const QString Mp3ConverterName = ConverterExecutable;

// Hands `recordingPath` to the converter: writes `Convert`/`File`, then, once the
// program's files are on disk, starts Mp3Forge, found beside the running program, then in the program folder, then on
// PATH, with the program folder as its working folder and the path as its argument
// (a second converter started meanwhile cannot make it read another file). Does not
// wait for it. A converter that cannot be started leaves the recording as it is;
// that goes to the log only. Main thread.
void StartMp3Converter(Settings &settings, const QString &recordingPath, const QString &executableFolder);

// The MP3 recordings an earlier run left unconverted (a converter ended at program
// end, by a quality choice or with the machine): the ".mp3.wma" regular files
// directly in `folder` whose record is in recorded.ini under their ".mp3" name, by
// name. One whose ".mp3" exists already is left out, and logged: it is never replaced.
QStringList UnconvertedRecordings(const SettingsStore &store, const QString &folder);

// Starts one converter for all of UnconvertedRecordings() of the recording folder,
// converting them one after another; nothing when there are none. Does not wait
// for it, and leaves `Convert`/`File` as it is. Main thread, at start-up, before any
// recording can start.
void ConvertLeftRecordings(Settings &settings, const QString &executableFolder);

} // namespace korvanet
