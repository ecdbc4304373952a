#pragma once

#include "tuner/PresetTable.h"

#include <QString>

#include <array>

namespace korvanet {

// What the listening page shows, all read by the caller.
struct ListenPageState
{
    QString currentKey;                              // "AM1" … "FM8"
    std::array<QString, PresetCount> frequencies;    // as setting.ini holds them
    std::array<QString, PresetCount> stationNames;   // empty where none is set
    int listeners = 0;
    bool onAir = false;
    QString relay; // the relay's state; empty when there is none
};

// The frequency with its unit: kHz on AM, MHz on FM.
QString FrequencyText(Band band, const QString &frequency);

// "listen.html": the current station, the sixteen preset buttons, a play/stop
// control over an HTML5 audio element playing "listen.mp3", the listener count and
// the encoder's state. Made for a phone first; styles and script inline. A preset
// button tunes through "default.asp?F1=…" with fetch and re-reads this page's state
// without a reload, so the audio goes on. Pure.
QString ListenPageText(const ListenPageState &state);

} // namespace korvanet
