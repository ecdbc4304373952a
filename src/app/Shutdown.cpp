// The shutdown of the owner object: the order in which the program lets go of
// the router, the encoder, the receiver and its windows.
#include "app/Core.h"
#include "app/RecordingScheduler.h"
#include "app/RelayController.h"
#include "app/SettingsApply.h"
#include "base/Log.h"
#include "app/EncodingRun.h"
#include "power/PowerController.h"
#include "network/PortMapping.h"
#include "tuner/Tuner.h"

namespace korvanet {

void Core::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Refused at start: the folder and its files belong to the instance that runs on it.
    if (m_refusedAtStart) {
        qCInfo(lcApp) << "ending before it ran; nothing is written";
        Q_EMIT finished(1);
        return;
    }
    qCInfo(lcApp) << "shutting down";
    m_scheduler->stop();
    m_relay->stop();
    m_settingsApply->server().password().finishNow();

    // Closing the player window: the router mappings, the encoder.
    m_portMapping->RemoveMappings();
    if (m_encodingRun->IsEncoding())
        m_encodingRun->Command3_Click();

    // Closing the main window: its position, the sleep refusal. A running converter
    // is left to finish: stopping the run above may just have started it, and what
    // it cannot finish the next start converts again.
    Q_EMIT mainWindowClosing();
    if (m_power->PowerHooked())
        m_power->UnhookPowerMessages();

    // Unloading: the receiver, then the mark that the player window is not hidden.
    m_tuner->CloseRadioDevice();
    m_settings.setPlayerHidden(false);
    m_instanceLock.reset();
    qCInfo(lcApp) << "stopped";
    Q_EMIT finished(0);
}

} // namespace korvanet
