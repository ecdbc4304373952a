#pragma once

#include "tuner/PresetTable.h"

#include <QString>
#include <QtGlobal>

namespace korvanet {

// What the player window shows of the last tune: its selected preset button
// (Option1), frequency (Label1), band lamps (Label10) and unit (Label2(0)).
struct PlayerState
{
    // Lamp colours as 0xRRGGBB (the original's &HFFC0C0 lit, &H800000 unlit, in BGR).
    static constexpr quint32 LampLit = 0xC0C0FF;
    static constexpr quint32 LampUnlit = 0x000080;

    // −1 until the first tune since the player window was loaded.
    qint16 CurrentPresetIndex = -1;
    // True while a tune selects the player window's preset button, so that the
    // button's click sends no tuning request of its own.
    bool PresetSelecting = false;
    int selectedPreset = -1; // Option1(index); -1: none selected by a tune
    QString frequencyText;   // the stored text, exactly
    Band litBand = Band::FM; // meaningful once a preset was tuned
    QString unit;            // "KHz" or "MHz"

    quint32 amLampColor() const { return litBand == Band::AM ? LampLit : LampUnlit; }
    quint32 fmLampColor() const { return litBand == Band::FM ? LampLit : LampUnlit; }
};

} // namespace korvanet
