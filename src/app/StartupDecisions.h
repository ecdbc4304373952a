#pragma once

#include <QString>
#include <QStringList>

namespace korvanet {

// Decisions the start-up sequence takes from what it reads; pure, so they are
// tested without a running program.

// Twips per pixel: window positions are stored in twips.
inline constexpr int TwipsPerPixel = 15;

// A stored position coordinate replaces the designed one only when its number is
// greater than 0; "0", negative and non-numeric values keep the designed one.
int positionCoordinate(const QString &stored, int designedTwips);

// The audio device shown at start: the stored name, otherwise a receiver found in
// the list (see the comparison rules in the definition), otherwise `fallback`.
QString chooseAudioDevice(const QStringList &devices, const QString &stored,
                          const QString &osVersion, const QString &fallback);

// The receiver model's combo text from `Device`/`Version` and the selected device.
struct ModelChoice
{
    QString comboText;
    QString fmRangeNote;
};
ModelChoice chooseModel(const QString &version, const QString &audioDevice);
QString fmRangeNoteFor(const QString &modelText);

// The text of an address label: "http://" address [":" port unless the port is 80].
QString addressLabel(const QString &address, const QString &webPort, const QString &failure);

} // namespace korvanet
