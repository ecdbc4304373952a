/*
 * Runs one encoding run on the main thread and builds encoders from settings. Start turns the
 * configured source group, profile, display info, port and archive switch into an EncoderRun,
 * opens the live stream server and the MP3 listener set, and hands the device open to
 * EncoderImpl's worker; each callback from the worker is queued back to this thread. An attempt
 * counter lets Stop abandon an open still in progress, and onOpened and onWorkerEnded turn the
 * worker's reports into the started, startFailed and failed signals. EncoderComponent lists
 * devices, reads the client limit and creates encoders that share one StoppedWorkers.
 */
#include "encoder/EncoderComponent.h"

#include "base/Log.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncoderImpl.h"
#include "encoder/EncoderPresence.h"
#include "encoder/FfmpegLog.h"
#include "encoder/LiveStreamServer.h"
#include "encoder/IcecastRelay.h"
#include "encoder/Mp3Listeners.h"
#include "encoder/StoppedWorkers.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <thread>

namespace korvanet {
namespace {

const QString DeviceScheme = QStringLiteral("Device://");

// What a browser waiting for the stream is told when the start fails.
Mp3Refusal refusalFor(OpenFailure failure)
{
    switch (failure) {
    case OpenFailure::NoDevice:
        return Mp3Refusal::NoDevice;
    case OpenFailure::DeviceNotOpened:
        return Mp3Refusal::DeviceNotOpened;
    // ArchiveNotOpened has no refusal of its own, so it and None give NotStarted.
    case OpenFailure::None:
    case OpenFailure::ArchiveNotOpened:
        break;
    }
    return Mp3Refusal::NotStarted;
}

} // namespace

void AudioSource::SetInput(const QString &url, const QString &, const QString &)
{
    m_device = url.startsWith(DeviceScheme, Qt::CaseInsensitive) ? url.mid(DeviceScheme.size()) : url;
}

AudioSource &SourceGroup::AddSource(SourceType)
{
    m_audio = std::make_unique<AudioSource>();
    return *m_audio;
}

SourceGroup &EncoderSourceGroupCollection::Add(const QString &name)
{
    m_groups.push_back(std::make_unique<SourceGroup>(name));
    return *m_groups.back();
}

Encoder::Encoder(QList<EncoderProfile> profiles, int maxClients, CaptureOpener openCapture, QObject *parent,
                 std::shared_ptr<StoppedWorkers> stoppedWorkers)
    : QObject(parent), m_profiles(std::move(profiles)), m_maxClients(maxClients),
      m_openCapture(openCapture ? std::move(openCapture) : CaptureOpener(OpenCaptureDevice)),
      m_stoppedWorkers(stoppedWorkers ? std::move(stoppedWorkers) : std::make_shared<StoppedWorkers>())
{
}

Encoder::~Encoder()
{
    Stop();
}

void Encoder::failLater(const QString &reason)
{
    // Everything is released before the signal is queued, so IsRunning is already false; queuing
    // keeps the outcome from arriving during Start.
    m_mp3Listeners.reset();
    m_server.reset();
    m_impl.reset();
    QMetaObject::invokeMethod(this, [this, reason] { Q_EMIT startFailed(reason); }, Qt::QueuedConnection);
}

void Encoder::Start()
{
    if (IsRunning()) {
        // A Start while running still reports started, and likewise only after the call returns.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT started(); }, Qt::QueuedConnection);
        return;
    }
    auto run = describeRun();
    if (const QString *why = std::get_if<QString>(&run))
        return failLater(*why);
    start(std::get<EncoderRun>(run));
}

std::variant<EncoderRun, QString> Encoder::describeRun() const
{
    if (m_groups.Count() == 0 || !m_groups.Item(0).audioSource())
        return QStringLiteral("no audio source");
    const SourceGroup &group = m_groups.Item(0);
    if (!group.Profile())
        return QStringLiteral("no profile is set");
    EncoderRun run;
    run.deviceName = group.audioSource()->deviceName();
    run.profile = *group.Profile();
    run.metadata = {
        {"title", m_displayInfo.Title},         {"author", m_displayInfo.Author},
        {"copyright", m_displayInfo.Copyright}, {"comment", m_displayInfo.Description},
        {"rating", m_displayInfo.Rating},
    };
    run.port = quint16(m_broadcast.PortNumber());
    // An empty path makes the run write no archive.
    run.archivePath = m_archiving ? m_file.LocalFileName : QString();
    return run;
}

void Encoder::start(const EncoderRun &run)
{
    m_run = run;
    try {
        // Pages come from the worker; the queued call hands them to this thread.
        m_impl = std::make_unique<EncoderImpl>(
            run.profile, run.metadata, [this](const StreamPage &page) {
                // Runs on the worker; m_server is checked on delivery because Stop may have reset
                // it in between.
                QMetaObject::invokeMethod(
                    this, [this, page] { if (m_server) m_server->addPacket(page); },
                    Qt::QueuedConnection);
            },
            m_stoppedWorkers);
        m_impl->setMp3BitRate(m_mp3BitRate);
        m_impl->setMp3Wanted(relayTakesMp3());
        if (m_relay && m_relayOgg) {
            // An Ogg relay gets an Opus encode of its own, and the MP3 handler below is then given
            // no relay.
            m_impl->setOpusRelay({[relay = m_relay](const QByteArray &header) { relay->setHeader(header); },
                                  [relay = m_relay](const StreamPage &frame) { relay->push(frame); },
                                  m_mp3BitRate});
        }
        // A relay that takes MP3 is pushed on the worker thread directly; only the browser
        // listeners' copy is queued to the main thread.
        m_impl->setMp3Handler([this, relay = relayTakesMp3() ? m_relay : nullptr](const StreamPage &frame) {
            if (relay)
                relay->push(frame);
            QMetaObject::invokeMethod(
                this, [this, frame] { if (m_mp3Listeners) m_mp3Listeners->addFrame(frame); },
                Qt::QueuedConnection);
        });
        m_server = std::make_unique<LiveStreamServer>(m_impl->liveHeader(), m_maxClients);
        m_mp3Listeners = std::make_unique<Mp3Listeners>();
        // Browser listeners get no data until onOpened reports the device open or refuses them.
        m_mp3Listeners->holdUntilDeviceOpens();
        connect(m_server.get(), &LiveStreamServer::clientCountChanged, this,
                [this] { Q_EMIT clientCountChanged(ClientCount()); });
        connect(m_mp3Listeners.get(), &Mp3Listeners::countChanged, this, [this](int mp3Count) {
            // The live server learns the MP3 listener count, and the MP3 encode runs only while it
            // has a listener or a relay that takes MP3.
            m_server->setOtherListeners(mp3Count);
            if (m_impl)
                m_impl->setMp3Wanted(mp3Count > 0 || relayTakesMp3());
            Q_EMIT clientCountChanged(ClientCount());
        });
        QString listenError;
        if (!m_server->listen(run.port, &listenError))
            return failLater(listenError);
    } catch (const std::exception &e) {
        return failLater(QString::fromUtf8(e.what()));
    }
    // Each start gets a new attempt number; onOpened drops a report that carries an older one.
    const quint64 attempt = ++m_attempt;
    EncoderImpl::Opening opening{run.deviceName, run.archivePath, m_openCapture};
    m_impl->start(
        std::move(opening),
        [this, attempt](OpenFailure failure, const QString &error) {
            QMetaObject::invokeMethod(this, [this, attempt, failure, error] { onOpened(attempt, failure, error); },
                                      Qt::QueuedConnection);
        },
        [this](const QString &reason) {
            QMetaObject::invokeMethod(this, [this, reason] { onWorkerEnded(reason); },
                                      Qt::QueuedConnection);
        });
}

void Encoder::onOpened(quint64 attempt, OpenFailure failure, const QString &error)
{
    // Reports of an abandoned start arrive after Stop has raised m_attempt or released m_impl, and
    // are ignored.
    if (attempt != m_attempt || !IsRunning())
        return;
    if (failure != OpenFailure::None) {
        // Waiting browsers get the refusal before Stop closes them, and startFailed comes after
        // Stop, once the port is free.
        m_mp3Listeners->refuseWaiting(refusalFor(failure));
        Stop();
        Q_EMIT startFailed(error);
        return;
    }
    m_mp3Listeners->deviceOpened();
    const CaptureInput &input = m_impl->input();
    qCInfo(lcEncoder).noquote() << "encoding" << input.format << input.url << "with"
                                << m_run.profile.Name << "on port" << m_run.port
                                << "packet size" << m_impl->packetSize()
                                << (m_run.archivePath.isEmpty() ? QString() : "archive " + m_run.archivePath);
    Q_EMIT started();
}

void Encoder::Stop()
{
    // Raising the attempt first invalidates any open report still queued.
    ++m_attempt;
    if (m_mp3Listeners) {
        // Disconnected before closeAll, so count changes emitted while closing never reach
        // m_server or m_impl.
        m_mp3Listeners->disconnect(this);
        m_mp3Listeners->closeAll();
    }
    m_mp3Listeners.reset();
    if (m_server)
        m_server->close();
    m_server.reset();
    if (m_impl)
        m_impl->stop();
    m_impl.reset();
}

int Encoder::ClientCount() const
{
    // The sum is what addMp3Listener compares with m_maxClients.
    return (m_server ? m_server->clientCount() : 0) + (m_mp3Listeners ? m_mp3Listeners->count() : 0);
}

void Encoder::setRelay(std::shared_ptr<RelayInlet> inlet, int bitRate, bool ogg)
{
    m_relay = std::move(inlet);
    m_mp3BitRate = bitRate;
    m_relayOgg = ogg;
}

bool Encoder::relayTakesMp3() const
{
    return m_relay && !m_relayOgg;
}

void Encoder::addMp3Listener(QTcpSocket *socket, std::function<void(const QString &reason)> onRefused)
{
    if (!m_mp3Listeners)
        Mp3Listeners::refuse(socket, Mp3Refusal::NotStarted, onRefused);
    else if (ClientCount() >= m_maxClients)
        Mp3Listeners::refuse(socket, Mp3Refusal::Full, onRefused);
    else
        m_mp3Listeners->add(socket, std::move(onRefused));
}

void Encoder::onWorkerEnded(const QString &reason)
{
    // A report that arrives after Stop or a failed start is ignored.
    if (!IsRunning())
        return;
    qCWarning(lcEncoder).noquote() << "the encoding run ends:" << reason
                                   << "; what was recorded so far is kept";
    Stop();
    Q_EMIT failed(reason);
}

EncoderComponent::EncoderComponent(const SettingsStore &settings, CaptureOpener openCapture)
    : m_settings(settings), m_openCapture(std::move(openCapture)),
      m_stoppedWorkers(std::make_shared<StoppedWorkers>())
{
    RouteFfmpegLog();
}

bool EncoderComponent::IsPresent()
{
    return EncoderLibrariesPresent();
}

QStringList EncoderComponent::AudioDeviceList() const
{
    return korvanet::AudioDeviceList();
}

void EncoderComponent::listAudioDevicesLater(QObject *context,
                                             std::function<void(const QStringList &)> done) const
{
    // Made here, so the worker only moves it: the guard is checked on the main thread.
    auto reply = [guard = QPointer<QObject>(context), done = std::move(done)](const QStringList &names) {
        // The QPointer is tested on the main thread when the queued call runs, so done never runs
        // for a destroyed context.
        if (guard)
            done(names);
    };
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([reply = std::move(reply), ended]() mutable {
        const QStringList names = korvanet::AudioDeviceList();
        // Posted to the application object, so the reply runs on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [reply = std::move(reply), names] { reply(names); }, Qt::QueuedConnection);
        // Set only after the reply is posted; StoppedWorkers keeps the thread together with this
        // flag.
        ended->store(true);
    });
    m_stoppedWorkers->keep(std::move(worker), std::move(ended));
}

QString EncoderComponent::ProfileFolder() const
{
    return EncoderProfileFolder(m_settings);
}

int EncoderComponent::MaxClientConnections() const
{
    bool ok = false;
    const int n = m_settings.RegReadString(SettingsStore::ClassesRoot, MaxClientConnectionsKey, QString())
                      .trimmed()
                      .toInt(&ok);
    // " 7 " gives 7, while "0", an empty value or "abc" gives the default of 5.
    return ok && n >= 1 ? n : DefaultMaxClientConnections;
}

std::unique_ptr<Encoder> EncoderComponent::CreateEncoder(QObject *parent) const
{
    // Profiles are loaded from the folder anew for each encoder, and every encoder shares this
    // component's opener and StoppedWorkers.
    return std::make_unique<Encoder>(LoadProfileCollection(ProfileFolder()), MaxClientConnections(),
                                     m_openCapture, parent, m_stoppedWorkers);
}

} // namespace korvanet
