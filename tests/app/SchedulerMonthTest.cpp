// A month of a recorder left alone, on the program's own clock: random one-time
// and weekly bookings, deletions (some during their recording), overlaps,
// back-to-back and same-start reservations, program ends and restarts (some
// inside a window), hand-written lines that do not parse. A small model of what
// is booked says what must be recording after every tick; the scheduler is the
// real one, its deck a recorder that only notes what it is asked.
//
// KORVANET_MONTH_SEEDS sets how many months (200 by default), KORVANET_MONTH_SEED
// the first seed: a failure names its seed, and that seed alone replays it.
#include "Booking.h"
#include "TestSupport.h"

#include "app/RecordingDeck.h"
#include "app/RecordingScheduler.h"
#include "app/StatusBoard.h"
#include "base/Clock.h"
#include "recording/ReservationFiles.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "base/ShiftJis.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>

using namespace korvanet;
using namespace korvanet::test;

namespace {

const QString MinuteFormat = QStringLiteral("yyyy/MM/dd hh:mm");
const QStringList Stations = {"AM1", "AM2", "FM1"};
const QStringList StationCodes = {"V1", "V2", "V9"};
const QStringList Titles = {"", "news", "ニュース", "late show"};
// A Monday; no clock change in January.
const QDateTime MonthStart(QDate(2027, 1, 4), QTime(0, 0));
constexpr int MonthDays = 28;

// A deck that records nothing but what it is asked, at once.
class NotingDeck : public RecordingDeck
{
public:
    explicit NotingDeck(const Clock &clock) : m_clock(clock) {}

    bool isEncoding() const override { return encoding; }
    void stopRun() override { encoding = false; }
    void tuneTwice(const QString &station, std::function<void()> then) override
    {
        tuned = station;
        then();
    }
    void startRecordingRun(std::optional<QString> newTitle) override
    {
        encoding = true;
        title = newTitle.value_or(QString());
        ++starts;
        Q_EMIT startFinished(true);
    }
    bool isRecording() const override { return recording; }
    bool isManualRecording() const override { return manual; }
    void setRecording(bool on) override { recording = on; }
    void setManualRecording(bool on) override { manual = on; }

    // The program ends: the run ends with it, the flags are the next program's.
    void programEnds() { encoding = recording = manual = false; }

    bool encoding = false;
    bool recording = false;
    bool manual = false;
    QString tuned;
    QString title;
    int starts = 0;

private:
    const Clock &m_clock;
};

struct OneTime
{
    QDateTime start, end;
    QString station, title;
    QDateTime bookedAt;
    bool booked = false, deleted = false, removed = false;

    QString line() const
    {
        return QStringLiteral(R"("%1","%2","%3","%4")")
            .arg(start.toString(MinuteFormat), end.toString(MinuteFormat), station, title);
    }
};

struct Weekly
{
    QString days; // letters, Sunday first
    QTime start, end;
    QString station, title;
    bool deleted = false;
};

struct Window
{
    QDateTime start, end;
    QString station;
    QString title;
};

using Key = std::pair<QDateTime, QString>;

enum class EventKind { Down, Up, Book, Delete, DeleteWeekly, Unreadable, Tick };

struct Event
{
    EventKind kind;
    int index = 0; // the booking, weekly line or unreadable text it is about
};

// One month: what is booked, and the moments things happen.
struct Month
{
    std::vector<OneTime> oneTime;
    std::vector<Weekly> weekly;
    QStringList unreadable;
    std::multimap<QDateTime, Event> events;
};

class Dice
{
public:
    explicit Dice(unsigned seed) : m_engine(seed) {}
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    template <typename T> const T &pick(const QList<T> &list) { return list[between(0, int(list.size()) - 1)]; }

private:
    std::mt19937 m_engine;
};

QDateTime minuteInMonth(Dice &dice)
{
    return MonthStart.addSecs(60LL * dice.between(0, MonthDays * 24 * 60 - 1));
}

Month makeMonth(unsigned seed)
{
    Dice dice(seed);
    Month month;
    const auto addOneTime = [&](QDateTime start, int minutes, const QString &station) {
        OneTime r{start, start.addSecs(60LL * minutes), station, dice.pick(Titles), {}};
        // Most are booked before the program starts, others any time up to their end.
        r.bookedAt = dice.chance(60) ? MonthStart.addSecs(-60)
                                     : MonthStart.addSecs(dice.between(0, int(MonthStart.secsTo(r.end))));
        month.oneTime.push_back(r);
    };
    for (int i = dice.between(15, 30); i > 0; --i) {
        const QDateTime start = minuteInMonth(dice);
        const int minutes = dice.between(1, 180);
        addOneTime(start, minutes, dice.pick(Stations));
        const int shape = dice.between(1, 10);
        if (shape == 1) // back to back
            addOneTime(start.addSecs(60LL * minutes), dice.between(1, 90), dice.pick(Stations));
        else if (shape == 2) // the same start, another end, any station
            addOneTime(start, dice.between(1, 180), dice.pick(Stations));
        else if (shape == 3) // begins during it
            addOneTime(start.addSecs(60LL * dice.between(0, minutes - 1)), dice.between(1, 120), dice.pick(Stations));
    }
    for (int i = dice.between(0, 4); i > 0; --i) {
        Weekly w;
        for (int day = 0; day < 7; ++day)
            if (dice.chance(35))
                w.days += DayLetters.at(day);
        if (w.days.isEmpty())
            w.days = DayLetters.at(dice.between(0, 6));
        w.start = QTime(dice.between(0, 23), dice.between(0, 59));
        w.end = w.start.addSecs(60 * dice.between(5, 150)); // may run past midnight
        w.station = dice.pick(Stations);
        w.title = dice.pick(Titles);
        // Days and start name a weekly line on the page: keep them apart.
        const bool clash = std::any_of(month.weekly.begin(), month.weekly.end(), [&](const Weekly &o) {
            return o.days == w.days && o.start == w.start;
        });
        if (!clash)
            month.weekly.push_back(w);
    }
    month.unreadable = {QStringLiteral(" b\""), QStringLiteral(R"("2026/01/05 10:00","AM1")"),
                        QStringLiteral("garbage")};

    for (int i = 0; i < int(month.oneTime.size()); ++i) {
        const OneTime &r = month.oneTime[size_t(i)];
        month.events.insert({r.bookedAt, {EventKind::Book, i}});
        if (dice.chance(15)) { // deleted, often while it records
            const int from = int(r.bookedAt.secsTo(r.start)) - 600;
            const int at = dice.between(std::max(1, from), std::max(1, int(r.bookedAt.secsTo(r.end))));
            month.events.insert({r.bookedAt.addSecs(at), {EventKind::Delete, i}});
        }
        for (const QDateTime &t : {r.start, r.start.addSecs(1), r.end.addSecs(-1), r.end, r.end.addSecs(1)})
            month.events.insert({t, {EventKind::Tick}});
    }
    for (int i = 0; i < int(month.weekly.size()); ++i) {
        if (dice.chance(20))
            month.events.insert({minuteInMonth(dice), {EventKind::DeleteWeekly, i}});
        for (int day = -1; day <= MonthDays; ++day) {
            const QDateTime start(MonthStart.date().addDays(day), month.weekly[size_t(i)].start);
            for (const QDateTime &t : {start, start.addSecs(1)})
                month.events.insert({t, {EventKind::Tick}});
        }
    }
    for (int i = 0; i < int(month.unreadable.size()); ++i)
        month.events.insert({minuteInMonth(dice).addSecs(dice.between(0, 59)), {EventKind::Unreadable, i}});
    // Program ends and restarts: a crash with a restart seconds later, a power cut, a
    // late wake-up; some inside a booked window.
    for (int i = dice.between(1, 5); i > 0; --i) {
        QDateTime down = minuteInMonth(dice).addSecs(dice.between(0, 59));
        if (dice.chance(50) && !month.oneTime.empty()) {
            const OneTime &r = month.oneTime[size_t(dice.between(0, int(month.oneTime.size()) - 1))];
            down = r.start.addSecs(dice.between(0, int(r.start.secsTo(r.end))));
        }
        const QDateTime up = down.addSecs(dice.chance(50) ? dice.between(5, 60) : dice.between(60, 4 * 3600));
        month.events.insert({down, {EventKind::Down}});
        month.events.insert({up, {EventKind::Up}});
        month.events.insert({up.addSecs(1), {EventKind::Tick}});
    }
    for (int i = 0; i < 40; ++i)
        month.events.insert({minuteInMonth(dice).addSecs(dice.between(0, 59)), {EventKind::Tick}});
    return month;
}

// The program under test and the model beside it.
class MonthRun
{
public:
    explicit MonthRun(Month month) : m_month(std::move(month))
    {
        m_files.CreateFiles();
        SettingsStore(m_home.path()).WriteSetting("Power", "WakeUp", QStringLiteral("0"));
    }

    void run()
    {
        m_clock.setNow(MonthStart.addSecs(-60));
        for (const Weekly &w : m_month.weekly) {
            QStringList days;
            for (int day = 0; day < 7; ++day)
                days << (w.days.contains(DayLetters.at(day)) ? QStringLiteral("ON") : QString());
            test::bookWeekly(m_files, days, w.start.toString("hh:mm"), w.end.toString("hh:mm"),
                             StationCodes[Stations.indexOf(w.station)], w.title);
        }
        // Bookings made before the program starts.
        auto it = m_month.events.begin();
        for (; it != m_month.events.end() && it->first < MonthStart; ++it)
            apply(it->second);
        startProgram();
        int downs = 0;
        // Events at one moment in the order they were made, ticks last.
        while (it != m_month.events.end() && !::testing::Test::HasFailure()) {
            const QDateTime now = it->first;
            std::vector<Event> ticks;
            for (; it != m_month.events.end() && it->first == now; ++it) {
                m_clock.setNow(now);
                if (it->second.kind == EventKind::Tick)
                    ticks.push_back(it->second);
                else if (it->second.kind == EventKind::Down)
                    ++downs == 1 ? stopProgram() : void();
                else if (it->second.kind == EventKind::Up)
                    --downs == 0 ? startProgram() : void();
                else
                    apply(it->second);
            }
            if (!ticks.empty() && m_scheduler)
                tick(now);
        }
        if (m_scheduler)
            stopProgram();
    }

private:
    void startProgram()
    {
        m_deck.programEnds();
        m_startedThisRun.clear();
        m_previousKey.reset();
        m_scheduler = std::make_unique<RecordingScheduler>(m_settings, m_files, m_deck, m_status, m_clock);
        m_scheduler->timCheckReserve_Timer();
        m_scheduler->start();
    }

    void stopProgram()
    {
        m_scheduler->stop();
        m_deck.stopRun();
        m_deck.programEnds();
        m_scheduler.reset();
    }

    void apply(const Event &event)
    {
        switch (event.kind) {
        case EventKind::Book: {
            OneTime &r = m_month.oneTime[size_t(event.index)];
            const QString date = r.start.toString(QStringLiteral("yyyy/MM/dd"));
            test::bookOneTime(m_files, date, r.start.toString("hh:mm"), r.end.toString("hh:mm"),
                              StationCodes[Stations.indexOf(r.station)], r.title);
            r.booked = true;
            break;
        }
        case EventKind::Delete: {
            // As the page does: every one-time line of that start.
            const OneTime &chosen = m_month.oneTime[size_t(event.index)];
            if (!chosen.booked || chosen.deleted || chosen.removed)
                break;
            m_files.RemoveRecorded(chosen.start.toString(MinuteFormat));
            for (OneTime &r : m_month.oneTime)
                if (r.booked && r.start == chosen.start)
                    r.deleted = true;
            break;
        }
        case EventKind::DeleteWeekly: {
            Weekly &w = m_month.weekly[size_t(event.index)];
            m_files.RemoveWeekReservation(w.days, w.start.toString(QStringLiteral("hh:mm")));
            w.deleted = true;
            break;
        }
        case EventKind::Unreadable: {
            // A hand edit: appended to the file as it is.
            QByteArray bytes = readFile(m_files.dayPath());
            bytes += toShiftJis(m_month.unreadable[event.index]) + "\r\n";
            writeFile(m_files.dayPath(), bytes);
            m_unreadableInFile << m_month.unreadable[event.index];
            // Written within the second of the last change: the stamp alone does not tell.
            Q_EMIT m_files.changed();
            break;
        }
        default:
            break;
        }
    }

    // What the model says is open at `now`: every window of a booking still in place.
    std::vector<Window> openWindows(const QDateTime &now) const
    {
        std::vector<Window> open;
        for (const OneTime &r : m_month.oneTime)
            if (r.booked && !r.deleted && !r.removed && r.start <= now && now < r.end)
                open.push_back({r.start, r.end, r.station, r.title});
        for (const Weekly &w : m_month.weekly) {
            if (w.deleted)
                continue;
            for (const QDate &day : {now.date().addDays(-1), now.date()}) {
                if (!w.days.contains(DayLetters.at(day.dayOfWeek() % 7)))
                    continue;
                const QDateTime start(day, w.start);
                const QDateTime end = w.end > w.start ? QDateTime(day, w.end) : QDateTime(day.addDays(1), w.end);
                if (start <= now && now < end)
                    open.push_back({start, end, w.station, w.title});
            }
        }
        return open;
    }

    static QString describe(const std::vector<Window> &windows)
    {
        QStringList parts;
        for (const Window &w : windows)
            parts << w.start.toString(MinuteFormat) + " - " + w.end.toString(MinuteFormat) + " " + w.station;
        return parts.join(", ");
    }

    void tick(const QDateTime &now)
    {
        SCOPED_TRACE(now.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")).toStdString());
        const QStringList before = m_files.DayLines();
        const int startsBefore = m_deck.starts;
        m_clock.setNow(now);
        m_scheduler->timRec_Timer();
        for (OneTime &r : m_month.oneTime)
            if (r.booked && !r.deleted && r.end <= now)
                r.removed = true;
        const std::vector<LogCapture::Line> logged = m_log.take();
        checkAfterTick(now, before, startsBefore, logged);
    }

    void checkAfterTick(const QDateTime &now, const QStringList &before, int startsBefore,
                        const std::vector<LogCapture::Line> &logged)
    {
        // The tick never stops.
        ASSERT_FALSE(m_scheduler->tickRunning());
        ASSERT_TRUE(m_scheduler->timRec.isActive());

        const std::vector<Window> open = openWindows(now);
        std::set<Key> openKeys;
        for (const Window &w : open)
            openKeys.insert({w.start, w.station});
        const std::optional<BookedWindow> &current = m_scheduler->CurrentReservation();
        // Something records exactly while something booked is open, and only that.
        ASSERT_EQ(current.has_value(), !open.empty()) << "open: " << describe(open).toStdString() << "; file: "
                                                      << m_files.DayLines().join(" | ").toStdString();
        ASSERT_EQ(m_deck.encoding, current.has_value());
        ASSERT_EQ(m_deck.recording, current.has_value());
        if (current) {
            const Key key{current->start, current->station};
            ASSERT_TRUE(openKeys.count(key)) << "records " << current->line.toStdString() << " outside its window";
            EXPECT_EQ(m_deck.tuned, current->station);
            // A recording whose window is still open goes on in the same file.
            if (m_previousKey && openKeys.count(*m_previousKey)) {
                EXPECT_EQ(key, *m_previousKey) << "a recording gave way while its window was open";
                EXPECT_EQ(m_deck.starts, startsBefore) << "a running recording was started again";
            }
            if (m_deck.starts != startsBefore) {
                // The file takes the title of a reservation it records (one booked later
                // with the same start and station joins it under the first one's title).
                const bool titled = std::any_of(open.begin(), open.end(), [&](const Window &w) {
                    return w.start == current->start && w.station == current->station && w.title == m_deck.title;
                });
                EXPECT_TRUE(titled) << "the title " << m_deck.title.toStdString() << " is no open reservation's";
                // Something of that station and start that has not run yet: a reservation is
                // recorded once in its window, however it ended.
                const bool fresh = std::any_of(open.begin(), open.end(), [&](const Window &w) {
                    return w.start == current->start && w.station == current->station
                           && !m_startedThisRun.count({w.start, w.station, w.end});
                });
                EXPECT_TRUE(fresh) << "started twice in one window";
                const bool late = current->start.secsTo(now) > 2;
                const bool saidLate = std::any_of(logged.begin(), logged.end(),
                                                  [](const LogCapture::Line &l) { return l.text.contains("late"); });
                EXPECT_EQ(late, saidLate) << "a late start is logged, and only that";
            }
            for (const Window &w : open)
                if (w.start == current->start && w.station == current->station)
                    m_startedThisRun.insert({w.start, w.station, w.end});
            m_previousKey = key;
        } else {
            m_previousKey.reset();
        }

        // The file holds what is booked and not over, and the lines that do not parse.
        QStringList expected = m_unreadableInFile;
        for (const OneTime &r : m_month.oneTime)
            if (r.booked && !r.deleted && !r.removed)
                expected << r.line();
        QStringList actual = m_files.DayLines();
        expected.sort();
        actual.sort();
        ASSERT_EQ(actual, expected);
        // Every line the scheduler took out is in the log.
        const qsizetype removedLines = before.size() - actual.size();
        const auto removalsLogged = std::count_if(logged.begin(), logged.end(), [](const LogCapture::Line &l) {
            return l.text.contains("it is removed");
        });
        EXPECT_GE(removalsLogged, removedLines > 0 ? 1 : 0);
        EXPECT_LE(removalsLogged, removedLines);
    }

    Month m_month;
    QTemporaryDir m_home;
    SettingsStore m_store{m_home.path()};
    Settings m_settings{m_store};
    ReservationFiles m_files{m_home.path()};
    StatusBoard m_status;
    Clock m_clock;
    NotingDeck m_deck{m_clock};
    LogCapture m_log{"recording"};
    std::unique_ptr<RecordingScheduler> m_scheduler;
    QStringList m_unreadableInFile;
    std::set<std::tuple<QDateTime, QString, QDateTime>> m_startedThisRun;
    std::optional<Key> m_previousKey;
};

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

TEST(SchedulerMonth, RecordsWhatIsBookedThroughEditsRestartsAndBrokenLines)
{
    const int first = environmentNumber("KORVANET_MONTH_SEED", 1);
    const int count = environmentNumber("KORVANET_MONTH_SEEDS", 200);
    for (int seed = first; seed < first + count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: KORVANET_MONTH_SEED=" + std::to_string(seed)
                     + " KORVANET_MONTH_SEEDS=1)");
        MonthRun(makeMonth(unsigned(seed))).run();
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
