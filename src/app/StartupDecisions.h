#pragma once

#include "tuner/ReceiverModel.h"

#include <QString>
#include <QStringList>

namespace korvanet {

// Decisions the start-up sequence takes from what it reads; pure, so they are
// tested without a running program.

// The audio device shown at start: the stored name, otherwise a receiver found in
// the list (see the comparison rules in the definition), otherwise `fallback`.
QString chooseAudioDevice(const QStringList &devices, const QString &stored,
                          const QString &osVersion, const QString &fallback);

// The receiver model the panel shows, from `Device`/`Version` and the selected device.
ReceiverModel chooseModel(const QString &version, const QString &audioDevice);

// The text of an address label: "http://" address [":" port unless the port is 80].
QString addressLabel(const QString &address, const QString &webPort, const QString &failure);

// The log lines of a first start without a window. `programFolder` goes into the
// command that sets another password, `settingFile` names setting.ini.
// The password it made: shown this once, with how to choose another.
QString newPasswordLine(const QString &user, const QString &password, const QString &programFolder,
                        const QString &settingFile);
// The password setting.ini already held (set by --set-password or by hand): kept.
QString keptPasswordLine(const QString &user, const QString &programFolder, const QString &settingFile);
// The values ("[Section] Key") a first start found in setting.ini and keeps; empty
// when it found none.
QString keptValuesLine(const QStringList &keys, const QString &settingFile);

// `text` as one word for a POSIX shell.
QString shellWord(const QString &text);

} // namespace korvanet
