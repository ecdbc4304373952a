/*
 * Serves the program's web pages. DispatchPage routes each request by its path to the listen,
 * control, reservation or preset page, or to the file list. It acts on parameters only for
 * requests not marked as coming from another site. The control and listen pages tune by writing
 * the current station and calling the tuner, and the control page may also start the broadcast.
 * The reservation page adds or deletes lines through ReservationFiles, then builds the page from
 * the lines read afterwards. The control page text is cached by settings-file generation and host.
 */
#include "app/WebPages.h"

#include "app/FileListRequest.h"
#include "app/PresetPageRequest.h"
#include "app/RelayController.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "app/EncodingRun.h"
#include "recording/NewReservation.h"
#include "recording/ReservationFiles.h"
#include "settings/Settings.h"
#include "base/ShiftJis.h"
#include "tuner/Tuner.h"
#include "web/ControlPage.h"
#include "web/ListenPage.h"
#include "web/PageRoute.h"
#include "web/ReservesPage.h"
#include "web/Routes.h"

#include <QHash>

#include <algorithm>

namespace korvanet {
namespace {

// The values of the reservation page's form.
struct ReservesForm
{
    // Each field holds what pageParameter finds for its name; a missing one stays empty.
    QString B1, R1, R2, Year, Month, Date, Hour, Min, HourE, MinE, T1;
    // Seven values, in the order of day numbers 0 to 6.
    QStringList days;    // D0 … D6, Sunday first
    QStringList reserve; // every chosen entry of the list
};

// No field of the form comes anywhere near this; a longer one is not from the form.
constexpr qsizetype FieldLimit = 1024; // Shift_JIS bytes

ReservesForm readReservesForm(const QString &form)
{
    ReservesForm values;
    const auto take = [&form](const char *name) { return pageParameter(form, QLatin1String(name)); };
    values.B1 = take("B1");
    values.R1 = take("R1");
    values.R2 = take("R2");
    values.Year = take("Year");
    values.Month = take("Month");
    values.Date = take("Date");
    values.Hour = take("Hour");
    values.Min = take("Min");
    values.HourE = take("HourE");
    values.MinE = take("MinE");
    values.T1 = take("T1");
    for (int day = 0; day < 7; ++day)
        values.days << pageParameter(form, QStringLiteral("D%1").arg(day));
    const QString key = QStringLiteral("Reserve=");
    // Reserve may appear many times, so every occurrence is scanned by hand. Each raw value runs
    // up to the next & or the end, so "Reserve=a&Reserve=b" gives {a, b}.
    for (qsizetype at = form.indexOf(key); at >= 0; at = form.indexOf(key, at + 1)) {
        const qsizetype from = at + key.size();
        const qsizetype end = form.indexOf(QLatin1Char('&'), from);
        values.reserve << form.mid(from, end < 0 ? -1 : end - from);
    }
    return values;
}

bool anyTooLong(const ReservesForm &f)
{
    QStringList all{f.B1, f.R1, f.R2, f.Year, f.Month, f.Date, f.Hour, f.Min, f.HourE, f.MinE, f.T1};
    all << f.days << f.reserve;
    // Each field is measured after encoding to Shift_JIS, so the limit counts bytes, not
    // characters.
    return std::any_of(all.begin(), all.end(), [](const QString &v) { return toShiftJis(v).size() > FieldLimit; });
}

void addReservation(ReservationFiles &files, const ReservesForm &f, int thisYear)
{
    const ReservationForm asked{f.R1, f.Year, f.Month, f.Date, f.Hour, f.Min, f.HourE, f.MinE, f.days, f.R2, f.T1};
    // CheckNewReservation validates the asked values against this year; a form it rejects adds
    // nothing here.
    if (const std::optional<NewReservation> reservation = CheckNewReservation(asked, thisYear))
        files.Add(*reservation);
}

void deleteReservations(ReservationFiles &files, const QStringList &chosen)
{
    // Only entries the list offers: a one-time removal takes every start that
    // contains the text, so a shorter text would take many.
    QStringList oneTimeStarts;
    QHash<QString, QString> unparsed; // by list value
    // A line without a parsable start is kept under the value the list shows for it, so it can
    // still be chosen and removed.
    for (const QString &line : files.DayLines()) {
        const QString start = ParseDayLine(line).start;
        if (start.isEmpty())
            unparsed.insert(UnparsedLineValue(line), line);
        else
            oneTimeStarts << start;
    }
    QStringList weeklyEntries;
    for (const QString &line : files.WeekLines()) {
        const WeekReservation r = ParseWeekLine(line);
        // Weekly entries are keyed as days|start, the same form in which the list posts them.
        weeklyEntries << r.days + QLatin1Char('|') + r.start;
    }
    QStringList done;
    for (const QString &entry : chosen) {
        // A value chosen twice is handled only once.
        if (done.contains(entry))
            continue;
        done << entry;
        if (const auto line = unparsed.constFind(entry); line != unparsed.cend()) {
            qCInfo(lcWeb).noquote() << "reservation page: the unreadable line" << line->left(120) << "is deleted";
            files.RemoveDayLine(*line);
            continue;
        }
        const qsizetype bar = entry.indexOf(QLatin1Char('|'));
        // A bar marks a weekly entry. A value without one must equal a booked one-time start
        // exactly.
        if (bar >= 0 ? !weeklyEntries.contains(entry) : !oneTimeStarts.contains(entry)) {
            qCInfo(lcWeb).noquote() << "reservation page: no booked reservation is" << entry.left(40)
                                    << "- not deleted";
            continue;
        }
        // The value is split at its first bar into days and start.
        if (bar >= 0)
            files.RemoveWeekReservation(entry.left(bar), entry.mid(bar + 1));
        else
            files.RemoveRecorded(entry);
    }
}

// The page a request names and the parameters it may act on: none when another site's
// page made it, which gets the page and nothing it asks for.
PageRoute actionableRoute(const PageRequest &request)
{
    // A request from another site keeps its path but loses both parameter forms. It gets the page,
    // and nothing is tuned, added or deleted.
    PageRoute route = routePageRequest(request.path, request.postData);
    if (request.fromOtherSite) {
        route.parameters.clear();
        route.rawParameters.clear();
    }
    return route;
}

} // namespace

WebPages::WebPages(Settings &settings, Tuner &tuner, EncodingRun &encodingRun, ReservationFiles &reservations,
                   const Clock &clock, StationNames &stationNames)
    : m_settings(settings), m_tuner(tuner), m_encodingRun(encodingRun), m_reservations(reservations), m_clock(clock),
      m_stationNames(stationNames), m_listenStream(encodingRun)
{
}

void WebPages::DispatchPage(const PageRequest &request, const PageAnswer &answer)
{
    // Each matching page name below runs its builder in turn. A path containing several names
    // therefore runs all their actions and answers with the last one's page.
    const PageRoute route = actionableRoute(request);
    // Not one of the control page's family: named by its file name alone, so that it
    // never falls through to the control page, which tunes and starts the broadcast.
    if (NamesListenPage(request.path)) {
        // The listen page acts only on a posted form; the parameters of a GET are passed as empty.
        answer(listenPage(request.postData.isEmpty() ? QString() : route.parameters));
        return;
    }
    const QString path = route.path.toLower();
    std::optional<QString> page;
    if (path.contains(PageName::Control))
        page = controlPage(route.parameters, request.host, !request.fromOtherSite);
    if (path.contains(PageName::Reserves))
        page = reservesPage(request.postData.isEmpty() ? QString() : route.parameters);
    if (path.contains(PageName::Preset))
        page = PresetPageRequest(route.parameters, m_settings, m_stationNames);
    // Any page but the file list is answered here, with nullopt when no page name matched.
    if (!path.contains(PageName::FileList)) {
        answer(page);
        return;
    }
    // Only the page's own form deletes, and it posts: a link or an image deletes nothing.
    const bool posted = !request.postData.isEmpty();
    // m_deletionByGetLine.next yields a count only when a log line is due, which keeps repeated
    // GET deletions from flooding the log.
    if (!posted && route.parameters.contains(DeleteSelectedRows))
        if (const std::optional<int> asked = m_deletionByGetLine.next())
            qCInfo(lcWeb).noquote() << PageName::FileList + QStringLiteral(
                " from %1 asked to delete by GET; only the page's form, which posts, deletes: "
                "nothing deleted (%2 such requests since this was last logged; this line repeats at most "
                "once a minute)").arg(request.remoteAddress).arg(*asked);
    // Only a post passes its raw parameters. The list reaches the answer through the callback, not
    // through a return value.
    FileListRequest(posted ? route.rawParameters : QString(), m_settings, m_encodingRun.FileBeingRecorded(),
                    request.remoteAddress, &m_alive, [answer](const QString &list) { answer(list); });
}

std::optional<QString> WebPages::controlPage(const QString &parameters, const QString &host, bool mayAct)
{
    std::array<QString, PresetCount> values;
    if (!parameters.isEmpty()) {
        for (const Preset &preset : Presets)
            values[size_t(preset.index)] = pageParameter(parameters, presetParameter(preset.index));
    }
    // With no preset parameter set, the current station, or AM1 when none is stored, goes into its
    // slot. When the request may act, the receiver is then tuned to it again.
    if (std::all_of(values.begin(), values.end(), [](const QString &v) { return v.isEmpty(); })) {
        const QString current = m_settings.currentStation();
        const QString key = current.isEmpty() ? QStringLiteral("AM1") : current;
        const auto preset = presetByKey(key);
        // A current station that names no preset gives no page.
        if (!preset) {
            qCWarning(lcWeb).noquote() << "Station/Current holds" << current << "which is no preset; no page built";
            return std::nullopt;
        }
        values[size_t(preset->index)] = key;
    }
    // The page follows from setting.ini alone; the values only say what to tune.
    const QString page = buildControlPage(mayAct ? values : std::array<QString, PresetCount>{}, host);
    // Only a request that may act starts the broadcast, and only while the run reports Command2 as
    // enabled. It also turns on the client count.
    if (mayAct && m_encodingRun.Command2Enabled()) {
        m_encodingRun.Command2_Click();
        m_encodingRun.EnableClientCount();
    }
    return page;
}

QString WebPages::buildControlPage(const std::array<QString, PresetCount> &values, const QString &host)
{
    for (const Preset &preset : Presets) {
        // A preset is tuned only when its slot carries its own key. For example, AM1's slot
        // holding "AM1" tunes AM1, and any other value is ignored.
        if (values[size_t(preset.index)] == QLatin1String(preset.key))
            tuneTo(preset);
    }
    // The text follows from setting.ini and the host alone: the same parse of the file
    // and the same host give the page built last time.
    const quint64 generation = m_settings.store().settingFile().snapshot().generation();
    // Generation 0 never matches the cache, so it always rebuilds. Tuning above changes the
    // current station in Settings, which the page text reads.
    if (generation != 0 && generation == m_lastControlPage.settingsGeneration && host == m_lastControlPage.host)
        return m_lastControlPage.text;
    const QString current = m_settings.currentStation();
    const QStringList stored = m_settings.stationNames(PresetCount);
    std::array<QString, PresetCount> names;
    std::copy(stored.begin(), stored.end(), names.begin());
    const QString port = m_settings.streamingPort();
    // The cache keeps the generation and host the text was built from.
    m_lastControlPage = {generation, host, ControlPageText(current, streamAddress(host, port), names)};
    return m_lastControlPage.text;
}

void WebPages::tuneTo(const Preset &preset)
{
    // The current station is written before tuning, so a page built afterwards names the new
    // station.
    m_settings.setCurrentStation(QLatin1String(preset.key));
    m_tuner.TunePreset(QLatin1String(preset.key));
}

QString WebPages::listenPage(const QString &form)
{
    // One button, one preset: its parameter carries its own key, as on the control page.
    const auto pressed = std::find_if(Presets.begin(), Presets.end(), [&form](const Preset &preset) {
        // A button is recognised by its preset parameter carrying that preset's key. The first
        // such preset in Presets order is tuned.
        return pageParameter(form, presetParameter(preset.index)) == QLatin1String(preset.key);
    });
    if (pressed != Presets.end())
        tuneTo(*pressed);

    ListenPageState state;
    state.currentKey = m_settings.currentStation();
    // An unset current station shows as AM1, as on the control page.
    if (state.currentKey.isEmpty())
        state.currentKey = QStringLiteral("AM1");
    for (int i = 0; i < PresetCount; ++i) {
        state.frequencies[size_t(i)] = m_settings.presetFrequency(presetKey(i));
        state.stationNames[size_t(i)] = m_settings.stationName(i);
    }
    state.onAir = m_encodingRun.IsEncoding();
    // Without an encoder the listener count is 0.
    state.listeners = m_encodingRun.encoder() ? m_encodingRun.encoder()->ClientCount() : 0;
    // The relay text appears only when a relay is set and switched on.
    if (m_relay && m_relay->isOn())
        state.relay = m_relay->stateText();
    state.refusal = m_listenStream.refusal();
    return ListenPageText(state);
}

QString WebPages::reservesPage(const QString &form)
{
    const ReservesForm values = readReservesForm(form);
    // A too-long field blocks both adding and deleting, but the page is still built from the
    // stored reservations.
    if (anyTooLong(values)) {
        qCInfo(lcWeb).noquote() << "reservation page: a form field is longer than" << FieldLimit
                                << "bytes; the request changes nothing";
    } else if (values.B1 == QStringLiteral("削除")) {
        // The values of every Reserve parameter are joined, then split at commas. One parameter
        // can thus carry several entries, and empty pieces are dropped; "a,b" and "c" give a, b,
        // c.
        deleteReservations(m_reservations, values.reserve.join(QLatin1Char(',')).split(QLatin1Char(','), Qt::SkipEmptyParts));
    } else if (values.B1 == QStringLiteral("追加")) {
        // The clock's current year goes to the check of the new reservation.
        addReservation(m_reservations, values, m_clock.now().date().year());
    }

    // The lines are read again after any change, so the page shows this request's result.
    std::vector<DayReservation> oneTime;
    for (const QString &line : m_reservations.DayLines())
        oneTime.push_back(ParseDayLine(line));
    std::vector<WeekReservation> weekly;
    for (const QString &line : m_reservations.WeekLines())
        weekly.push_back(ParseWeekLine(line));
    const QStringList stored = m_settings.stationNames(PresetCount);
    std::array<QString, PresetCount> names;
    std::copy(stored.begin(), stored.end(), names.begin());
    return ReservesPageText(oneTime, weekly, m_clock.now().date(), names);
}

} // namespace korvanet
