// The start-up sequence of the owner object, step by step in its fixed order.
#include "app/Captions.h"
#include "app/Core.h"
#include "app/FreePorts.h"
#include "app/StartupDecisions.h"
#include "base/Log.h"
#include "network/AdapterInfo.h"
#include "encoder/EncoderComponent.h"
#include "encoder/EncodingRun.h"
#include "encoder/QualityProfiles.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"
#include "tuner/PresetTable.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace korvanet {
namespace {

const QString FirstStartSection = QStringLiteral("Program");
const QString FirstStartKey = QStringLiteral("Started");

QString randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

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
    handleFirstStart();
    copyEncoderProfiles();
    createReservationFiles();
    fillAudioDevices();
    chooseReceiverModel();
    fillQualities();
    terminateConverter();
    fillPortLists();
    loadCredentials();
    loadPowerOptions();
    loadRecordingFolder();
    loadPresets();
    loadConnectionLimit();
    armPortMapping();
    startWebServer();
    m_panel.setApplyEnabled(m_firstStart);
    showPlayerStation();
    showLanAddress();
    showWanAddress();
    timCheckReserve.start();
    timRec.start();
    m_panel.notifyChanged();
    qCInfo(lcApp) << "started";
    if (m_options.headless && m_firstStart)
        applyFirstStartWithoutWindow();
    return std::nullopt;
}

void Core::applyFirstStartWithoutWindow()
{
    // Nobody is there to press "適用": the panel's defaults are applied at once, but
    // the server is not exposed to the internet until someone chooses to.
    m_panel.upnp = false;
    Command1_Click([this, password = m_panel.pass] {
        const QString port = m_settings.ReadSetting(QStringLiteral("WebServer"), QStringLiteral("Port"));
        if (!m_panel.passwordStored) {
            qCWarning(lcApp).noquote() << "the first start could not save its settings (web port" << port
                                       << "); the next start tries again with a new password";
            return;
        }
        // Printed only now that its hash is stored, and before the marker: a start cut
        // short before the marker makes and prints a new one.
        if (m_passwordSetByHand)
            qCInfo(lcApp).noquote() << QStringLiteral("first start without a window: the web pages ask for user \"%1\" "
                                                      "and the password written in %2")
                                           .arg(m_panel.user, m_settings.pathOf(QStringLiteral("setting.ini")));
        else
            qCInfo(lcApp).noquote()
            << QStringLiteral("first start without a window: the web pages ask for user \"%1\" and password "
                              "\"%2\". This is the only time the password is shown; only its hash is stored. "
                              "To choose another, stop Korvanet, write Pass=<new password> under [Auth] in %3 "
                              "and start it again.")
                   .arg(m_panel.user, password, m_settings.pathOf(QStringLiteral("setting.ini")));
        if (m_web->WebServerStarted())
            qCInfo(lcApp).noquote() << "the control page answers at" << QStringLiteral("http://127.0.0.1:%1/default.asp").arg(port)
                                    << (m_status.lanAddress.startsWith(QLatin1String("http")) ? QStringLiteral("and at ") + m_status.lanAddress : QString());
    });
}

bool Core::checkMediaPlayer()
{
    // The player window plays through Qt Multimedia, which the program links.
    return true;
}

bool Core::takeSingleInstanceLock()
{
    auto lock = std::make_unique<QLockFile>(m_settings.pathOf(QStringLiteral("korvanet.lock")));
    // Only a dead owner makes the lock stale, never its age: the program runs for months.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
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

void Core::handleFirstStart()
{
    const bool marked = m_settings.ReadSetting(FirstStartSection, FirstStartKey) == QLatin1String("1");
    const QString stored = m_settings.ReadSetting(QStringLiteral("Auth"), QStringLiteral("Pass"));
    if (marked && !stored.isEmpty())
        return;
    if (marked)
        qCWarning(lcApp).noquote() << "no web password is stored in" << m_settings.pathOf(QStringLiteral("setting.ini"))
                                   << "- this start is handled as a first start and offers a new one";
    m_firstStart = true;
    // A clear password can only have been written by hand, so its owner knows it. Any
    // other first start makes its own: none is built in, and a hash that an interrupted
    // first start stored was perhaps never shown to anybody.
    m_passwordSetByHand = !stored.isEmpty() && !PasswordHash::isHash(stored);
    m_panel.pass = m_passwordSetByHand ? stored : randomPassword();
    Q_EMIT showMainWindowRequested();
    // A server's log gets the password and the addresses once the settings are stored,
    // not the desktop's note about a window nobody sees.
    if (m_options.headless)
        return;
    const QString note = m_passwordSetByHand
        ? caption::FirstStart
        : caption::FirstStart + QLatin1Char('\n') + caption::FirstStartPassword.arg(m_panel.pass);
    m_ui.message(Ui::Icon::Information, note, Ui::Help::FirstStart);
}

void Core::completeFirstStart()
{
    // The marker goes last, after the web port and the password hash: a first start
    // cut short before it is a first start again.
    if (m_firstStart && m_settings.ReadSetting(FirstStartSection, FirstStartKey) != QLatin1String("1"))
        m_settings.WriteSetting(FirstStartSection, FirstStartKey, QStringLiteral("1"));
}

void Core::copyEncoderProfiles()
{
    // Without shipped profiles (a core run by tests) the markers stay unwritten.
    if (!m_options.profileSourceFolder.isEmpty())
        CopyEncoderProfiles(m_settings, m_options.profileSourceFolder, m_encoderComponent->ProfileFolder());
}

void Core::createReservationFiles()
{
    for (const QString &name : {QStringLiteral("reserve_day.dat"), QStringLiteral("reserve_week.dat")}) {
        QFile file(m_settings.pathOf(name));
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            qCWarning(lcApp).noquote() << "cannot create" << file.fileName() << ":" << file.errorString();
    }
}

void Core::fillAudioDevices()
{
    m_panel.audioDevices = m_encoderComponent->AudioDeviceList();
    m_panel.audioDevice = chooseAudioDevice(
        m_panel.audioDevices, m_settings.ReadSetting(QStringLiteral("Device"), QStringLiteral("Audio")),
        m_osVersion, caption::DefaultAudioDevice);
}

void Core::chooseReceiverModel()
{
    const ModelChoice choice = chooseModel(
        m_settings.ReadSetting(QStringLiteral("Device"), QStringLiteral("Version")), m_panel.audioDevice);
    m_panel.modelText = choice.comboText;
    m_panel.fmRangeNote = choice.fmRangeNote;
}

void Core::fillQualities()
{
    m_panel.qualities = QualityList();
    const QString stored = m_settings.ReadSetting(QStringLiteral("Audio"), QStringLiteral("Quality"));
    m_panel.quality = stored.isEmpty() ? DefaultQualityName() : stored;
}

void Core::fillPortLists()
{
    m_panel.freePorts = probeFreePorts();
    const QString web = m_settings.ReadSetting(QStringLiteral("Webserver"), QStringLiteral("Port"));
    const QString streaming = m_settings.ReadSetting(QStringLiteral("Streaming"), QStringLiteral("Port"));
    m_panel.webPort = !web.isEmpty() ? web : m_panel.freePorts.value(0);
    m_panel.streamingPort = !streaming.isEmpty() ? streaming : m_panel.freePorts.value(1);
}

void Core::loadCredentials()
{
    const QString user = m_settings.ReadSetting(QStringLiteral("Auth"), QStringLiteral("User"));
    // A clear password left by hand or by an older version is replaced by its hash
    // as soon as that is derived.
    const QString stored = m_settings.ReadSetting(QStringLiteral("Auth"), QStringLiteral("Pass"));
    if (!stored.isEmpty() && !PasswordHash::isHash(stored))
        hashAndStorePassword(stored, true);
    m_panel.user = user.isEmpty() ? caption::InitialUser : user;
    // A first start offers the new password of its note; any other start has a stored one.
    m_panel.passwordStored = !m_firstStart;
    if (m_panel.passwordStored)
        m_panel.pass.clear();
    applyCredentials();
}

void Core::loadPowerOptions()
{
    const auto power = [this](const char *key) {
        return m_settings.ReadSetting(QStringLiteral("Power"), QLatin1String(key));
    };
    m_panel.sleep.checked = power("Sleep") == QLatin1String("1");
    m_panel.wakeUp.checked = power("WakeUp") == QLatin1String("1");
    const QString deny = power("DenySleep");
    m_panel.denySleep.checked = deny == QLatin1String("1") || deny.isEmpty();
    m_panel.denySleep.enabled = true;
}

void Core::loadRecordingFolder()
{
    const QString stored = m_settings.ReadSetting(QStringLiteral("Files"), QStringLiteral("Location"));
    m_panel.location = !stored.isEmpty()
        ? stored
        : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void Core::loadPresets()
{
    InitPresetTable(m_settings);
    for (const Preset &preset : Presets)
        m_panel.presets[size_t(preset.index)] =
            m_settings.ReadSetting(QStringLiteral("Preset"), QLatin1String(preset.key));
}

void Core::loadConnectionLimit()
{
    m_panel.maxConnection =
        m_settings.RegReadString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey, QString());
}

void Core::armPortMapping()
{
    const QString active = m_settings.ReadSetting(QStringLiteral("UPnP"), QStringLiteral("Active"));
    if (active == QLatin1String("1")) {
        m_panel.upnp = true;
        timUPnPDelay.start(10000);
    } else if (active == QLatin1String("0")) {
        m_panel.upnp = false;
    }
}

void Core::startWebServer()
{
    if (m_settings.ReadSetting(QStringLiteral("WebServer"), QStringLiteral("Port")).isEmpty()) {
        qCInfo(lcApp) << "no web port is set yet; the web server waits for the settings to be applied";
        return;
    }
    if (!m_web->InitWebServer())
        m_ui.message(Ui::Icon::Exclamation, WebServer::portInUseMessage());
}

void Core::showPlayerStation()
{
    m_playerFrequency = m_settings.ReadSetting(QStringLiteral("Preset"), QStringLiteral("FM1"));
    m_playerStation = m_settings.ReadSetting(stationSection(8), QStringLiteral("Name"));
}

void Core::showLanAddress()
{
    const QString address = GetLanAddress(m_interfaceAddresses());
    qCInfo(lcApp).noquote() << "LAN address:" << address;
    setStatus([&](Status &s) { s.lanAddress = addressLabel(address, m_panel.webPort, QStringLiteral("Failed")); });
}

void Core::showWanAddress()
{
    setStatus([](Status &s) { s.wanAddress = caption::WanLookingUp; });
    showWanAddressAgain();
}

} // namespace korvanet
