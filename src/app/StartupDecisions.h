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

} // namespace korvanet
