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
    QString refusal; // why the last listener got no stream; empty when it got one
};

// Whether a request's path (query included) names the listening page.
bool NamesListenPage(const QString &path);

// The frequency with its unit: kHz on AM, MHz on FM.
QString FrequencyText(Band band, const QString &frequency);

// "listen.html": the current station, the sixteen preset buttons, a play/stop
// control over an HTML5 audio element playing "listen.mp3", why the stream could
// not play, the listener count and the encoder's state. Made for a phone first;
// styles and script inline. The page re-reads itself every 10 s; a preset button
// posts "F1=FM1" (its parameter, as on the control page) to this page with fetch and
// shows the answer, so the audio goes on. When the stream fails, the page shows why
// at once. Pure.
QString ListenPageText(const ListenPageState &state);

} // namespace korvanet
