/*
 * Coordinates sleep and wake-up for timer recordings. The sleep command stops a running recording
 * once the user agrees, sets the RTC alarm from the next reservation and starts a stepped
 * countdown timer. At its last step, onCountdownStep() asks Logind for suspend or hibernation,
 * unless the countdown was cancelled or a recording runs. Recording runs take and give back
 * Logind's sleep inhibitor, and Logind's resumed signal is forwarded as wokeUp.
 */
#include "power/PowerController.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "settings/Settings.h"

#include <pwd.h>
#include <unistd.h>

namespace korvanet {

PowerController::PowerController(Settings &settings, const RecordingCalendar &calendar, const Clock &clock, Ui &ui,
                                 const QString &sysroot, QObject *parent)
    : QObject(parent), m_settings(settings), m_calendar(calendar), m_clock(clock), m_ui(ui), m_alarm(sysroot)
{
    m_countdown.setObjectName(QStringLiteral("suspendCountdown"));
    m_countdown.setInterval(CountdownStepMs);
    connect(&m_countdown, &QTimer::timeout, this, &PowerController::onCountdownStep);
    connect(&m_logind, &Logind::resumed, this, &PowerController::wokeUp);
}

ResumePlan PowerController::GetNearestResumeDate() const
{
    // PlanResume combines the next reservation start, which may be absent, with the resumeBefore
    // setting.
    return PlanResume(m_calendar.nextRecordingStart(m_clock.now()), m_settings.resumeBefore());
}

void PowerController::AddResumeTask(const QDateTime &resume) const
{
    m_alarm.set(resume == NoResume() ? QDateTime() : resume);
}

void PowerController::SuspendComputer()
{
    if (countdownRunning())
        return; // one countdown at a time
    // Reset so that a cancel left over from an earlier countdown does not end this one at its
    // first step.
    m_sleepCancelled = false;
    m_step = 0;
    // Example: 100 steps of 100 ms log 10 s.
    qCInfo(lcPower) << "the computer sleeps in" << CountdownSteps * m_countdown.interval() / 1000.0 << "s";
    Q_EMIT countdownStarted();
    Q_EMIT countdownProgress(0);
    m_countdown.start();
}

void PowerController::onCountdownStep()
{
    ++m_step;
    Q_EMIT countdownProgress(m_step);
    // cancelSleep() only sets the flag, so that countdown ends at the next step. Both the cancel
    // and the last step stop the timer and emit countdownEnded here, once.
    if (m_sleepCancelled || m_step >= CountdownSteps) {
        m_countdown.stop();
        Q_EMIT countdownEnded();
    }
    if (m_sleepCancelled) {
        qCInfo(lcPower) << "sleep cancelled; the computer stays awake";
        return;
    }
    if (m_step < CountdownSteps)
        return;
    // Checked at the last step, so a recording started during the countdown without a cancel still
    // keeps the computer awake.
    if (m_recording && m_recording->recordingRuns()) {
        qCInfo(lcPower) << "countdown over, but a recording runs: sleep is not requested; the computer stays awake";
        return;
    }
    qCInfo(lcPower) << "countdown over";
    m_logind.requestSleep(m_settings.suspendRatherThanHibernate());
}

void PowerController::cancelSleepForRecording()
{
    if (!countdownRunning())
        return;
    // Stopped at once, unlike cancelSleep(), so onCountdownStep() does not run again and
    // countdownEnded comes only from here.
    m_countdown.stop();
    m_sleepCancelled = true;
    qCInfo(lcPower) << "a recording starts: sleep cancelled at step" << m_step << "of" << CountdownSteps
                    << "of the countdown, the computer stays awake";
    Q_EMIT countdownEnded();
}

void PowerController::refuseSleepForRecording()
{
    cancelSleepForRecording();
    // Takes the inhibitor only when it is not yet held; HookPowerMessages() still checks the panel
    // setting.
    if (!PowerHooked())
        HookPowerMessages();
}

void PowerController::MSleep_Click()
{
    if (m_recording && m_recording->recordingRuns()) {
        // The answer comes later through the callback; declining leaves both the recording and the
        // computer as they are.
        m_ui.ask(QStringLiteral("録音中です。録音を終了して休止にしますか？"), [this](bool yes) {
            if (!yes)
                return;
            m_recording->stopRecording();
            sleepAfterStoppingRecording();
        });
        return;
    }
    sleepAfterStoppingRecording();
}

void PowerController::sleepAfterStoppingRecording()
{
    // Runs whether or not a recording ran, ending any encoding run before the alarm is set and the
    // countdown starts.
    if (m_recording)
        m_recording->stopRunBeforeSleep();
    // The wake alarm is set whatever the panel says and however near it is.
    AddResumeTask(GetNearestResumeDate().NextResume);
    SuspendComputer();
}

QString PowerController::accountUserName() const
{
    const QString stored = m_settings.powerUserName();
    if (!stored.isEmpty())
        return stored;
    // getpwuid gives the account of the effective user; when it finds none, the USER variable is
    // used.
    const passwd *account = getpwuid(geteuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : qEnvironmentVariable("USER");
}

bool PowerController::suspendChosen() const
{
    return m_settings.suspendRatherThanHibernate();
}

void PowerController::saveAccount(const QString &user, bool suspend)
{
    m_settings.setPowerUserName(user);
    m_settings.setSuspendRatherThanHibernate(suspend);
}

void PowerController::HookPowerMessages()
{
    // Without the setting nothing is taken, and PowerHooked() stays false.
    if (m_settings.denySleepWhileRecording())
        m_logind.inhibitSleep();
}

void PowerController::UnhookPowerMessages()
{
    // Also covers a lock still on its way: Logind drops it when it arrives.
    m_logind.releaseSleep();
}

} // namespace korvanet
