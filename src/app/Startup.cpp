// The start-up sequence of the owner object, step by step in its fixed order.
#include "app/AddressStatus.h"
#include "app/HttpsService.h"
#include "app/Captions.h"
#include "app/Core.h"
#include "app/RecordingScheduler.h"
#include "app/RelayController.h"
#include "app/SettingsApply.h"
#include "base/Log.h"
#include "base/StateFiles.h"
#include "encoder/EncoderComponent.h"
#include "encoder/QualityProfiles.h"
#include "network/PortMapping.h"
#include "recording/ReservationFiles.h"
#include "tuner/PresetTable.h"

#include <QFile>

namespace korvanet {
namespace {

// The operating system tag compared with "VISTA" by the Windows-era rules; Linux
// has none of those tags.
QString GetOSVersion()
{
    return {};
}

} // namespace

std::optional<int> Core::start()
{
    qCInfo(lcApp).noquote() << "starting in" << m_options.programFolder
                            << (m_options.headless ? "(headless)" : "");
    if (!checkMediaPlayer() || !takeSingleInstanceLock())
        return 1;
    Q_EMIT showPlayerWindowRequested();
    if (!checkEncoder())
        return 1;
    m_osVersion = GetOSVersion();
    SettingsApply &panel = *m_settingsApply;
    const bool firstStart = panel.beginFirstStart(m_options.headless);
    copyEncoderProfiles();
    createReservationFiles();
    // Asked on the encoder's worker: a sound server that does not answer holds up
    // neither the pages nor the stream. A headless first start writes the device it
    // picks from the list, so it waits for the list (or for the time-out).
    panel.receiver().listAudioDevices(m_osVersion, m_options.deviceListPatience,
                                      [this, firstStart] {
                                          if (m_options.headless && firstStart)
                                              m_settingsApply->applyFirstStartWithoutWindow();
                                      });
    panel.quality().fillQualities();
    terminateConverter();
    // What that converter, or one ended with the program or the machine, left undone.
    convertLeftRecordings();
    panel.server().fillPortLists();
    panel.server().loadCredentials();
    panel.power().loadPowerOptions();
    panel.folder().loadRecordingFolder();
    panel.presets().loadPresets();
    panel.server().loadConnectionLimit();
    armPortMapping();
    panel.server().startWebServer();
    panel.panel().setApplyEnabled(firstStart);
    showPlayerStation();
    m_addresses->showLanAddress();
    m_https->apply();
    m_addresses->showWanAddress();
    m_scheduler->start();
    m_relay->start();
    panel.panel().notifyChanged();
    qCInfo(lcApp) << "started";
    return std::nullopt;
}

bool Core::checkMediaPlayer()
{
    // The player window plays through Qt Multimedia, which the program links.
    return true;
}

bool Core::takeSingleInstanceLock()
{
    auto lock = std::make_unique<QLockFile>(m_store.pathOf(StateFile::InstanceLock));
    // Only a dead owner makes the lock stale, never its age: the program runs for months.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        m_refusedAtStart = true;
        qCWarning(lcApp).noquote() << "another instance runs on" << m_options.programFolder
                                   << "- this one ends";
        m_ui.messageThen(Ui::Icon::Exclamation, caption::AlreadyRunning,
                         [this] { Q_EMIT finished(1); });
        return false;
    }
    m_instanceLock = std::move(lock);
    return true;
}

bool Core::checkEncoder()
{
    const bool present = m_options.encoderPresent ? m_options.encoderPresent() : EncoderComponent::IsPresent();
    if (present)
        return true;
    qCCritical(lcApp) << "FFmpeg lacks the wmav2 encoder or the asf muxer; the program ends";
    m_ui.messageThen(Ui::Icon::Exclamation, caption::EncoderMissing, [this] { Q_EMIT finished(1); },
                     Ui::Help::EncoderMissing);
    return false;
}

void Core::copyEncoderProfiles()
{
    // Without shipped profiles (a core run by tests) the markers stay unwritten.
    if (!m_options.profileSourceFolder.isEmpty())
        CopyEncoderProfiles(m_store, m_options.profileSourceFolder, m_encoderComponent->ProfileFolder());
}

void Core::createReservationFiles()
{
    m_reservations->CreateFiles();
}

void Core::armPortMapping()
{
    const QString active = m_settings.upnpActive();
    if (active == QLatin1String("1")) {
        panel().upnp = true;
        m_portMapping->Start();
    } else if (active == QLatin1String("0")) {
        panel().upnp = false;
    }
}

void Core::showPlayerStation()
{
    m_playerFrequency = m_settings.presetFrequency(QStringLiteral("FM1"));
    m_playerStation = m_settings.stationName(presetByKey(QStringLiteral("FM1"))->index);
}

} // namespace korvanet
