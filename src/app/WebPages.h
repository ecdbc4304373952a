#pragma once

#include "app/ListenStreamRequest.h"
#include "base/QuietLine.h"
#include "tuner/PresetTable.h"
#include "web/PageDispatcher.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace korvanet {

class Clock;
class EncodingRun;
class RelayController;
class ReservationFiles;
class Settings;
class StationNames;
class Tuner;

// The pages of the web site: which page a request names, and what each page does
// before its text is built (tuning, starting the broadcast on demand, booking and
// deleting reservations). The texts themselves come from pure builders in web/.
// Main thread.
class WebPages
{
public:
    WebPages(Settings &settings, Tuner &tuner, EncodingRun &encodingRun, ReservationFiles &reservations,
             const Clock &clock, StationNames &stationNames);

    // The relay whose state the listen page shows (nothing while it is off).
    void setRelay(const RelayController &relay) { m_relay = &relay; }

    // `DispatchPage`: answers the page a request names, or nothing for "Not found";
    // the files page once its disk work is done, every other page at once.
    void DispatchPage(const PageRequest &request, const PageAnswer &answer);
    // "listen.mp3", the listening page's stream.
    ListenStream &listenStream() { return m_listenStream; }

private:
    // Without `mayAct` the page is only shown: nothing is tuned and a stopped broadcast stays stopped.
    std::optional<QString> controlPage(const QString &parameters, const QString &host, bool mayAct);
    QString buildControlPage(const std::array<QString, PresetCount> &values, const QString &host);
    // Stores the preset as the current station and tunes the receiver to it.
    void tuneTo(const Preset &preset);
    // "listen.html": the page browsers and phones listen with. A load only reads; a
    // preset button posts its parameter (`form`, decoded) and tunes, nothing more.
    QString listenPage(const QString &form);
    // "reserves.asp": applies the add or delete the form asks for, then lists.
    QString reservesPage(const QString &form);

    struct BuiltPage
    {
        quint64 settingsGeneration = 0;
        QString host;
        QString text;
    };

    Settings &m_settings;
    Tuner &m_tuner;
    EncodingRun &m_encodingRun;
    const RelayController *m_relay = nullptr;
    ReservationFiles &m_reservations;
    const Clock &m_clock;
    StationNames &m_stationNames;
    BuiltPage m_lastControlPage;
    ListenStream m_listenStream;
    QuietLine m_deletionByGetLine;
    QObject m_alive; // answers of disk work still under way end with the pages
};

} // namespace korvanet
