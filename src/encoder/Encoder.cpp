#include "encoder/EncoderComponent.h"

#include "base/Log.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncoderImpl.h"
#include "encoder/EncoderPresence.h"
#include "encoder/FfmpegLog.h"
#include "encoder/LiveStreamServer.h"
#include "settings/SettingsStore.h"

namespace korvanet {
namespace {

const QString DeviceScheme = QStringLiteral("Device://");

QString quotedNames(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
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

Encoder::Encoder(QList<EncoderProfile> profiles, int maxClients, QObject *parent)
    : QObject(parent), m_profiles(std::move(profiles)), m_maxClients(maxClients)
{
}

Encoder::~Encoder()
{
    Stop();
}

bool Encoder::Start(QString *error)
{
    const auto fail = [&](const QString &reason) {
        m_server.reset();
        m_impl.reset();
        if (error)
            *error = reason;
        return false;
    };
    if (IsRunning())
        return true;
    if (m_groups.Count() == 0 || !m_groups.Item(0).audioSource())
        return fail(QStringLiteral("no audio source"));
    const SourceGroup &group = m_groups.Item(0);
    if (!group.Profile())
        return fail(QStringLiteral("no profile is set"));
    const QString device = group.audioSource()->deviceName();
    const QList<CaptureInput> inputs = ListCaptureInputs();
    const auto input = ResolveCaptureInput(device, inputs);
    if (!input)
        return fail(QStringLiteral("no capture device \"%1\"; the devices here are %2 (Audio under [Device] "
                                   "in setting.ini takes one of them; korvanet --list-devices prints them)")
                        .arg(device, quotedNames(CaptureInputNames(inputs))));

    const QMap<QByteArray, QString> metadata = {
        {"title", m_displayInfo.Title},         {"author", m_displayInfo.Author},
        {"copyright", m_displayInfo.Copyright}, {"comment", m_displayInfo.Description},
        {"rating", m_displayInfo.Rating},
    };
    try {
        // Pages come from the worker; the queued call hands them to this thread.
        m_impl = std::make_unique<EncoderImpl>(
            *input, *group.Profile(), metadata, [this](const StreamPage &page) {
                QMetaObject::invokeMethod(
                    this, [this, page] { if (m_server) m_server->addPacket(page); },
                    Qt::QueuedConnection);
            });
        m_server = std::make_unique<LiveStreamServer>(m_impl->liveHeader(), m_maxClients);
        connect(m_server.get(), &LiveStreamServer::clientCountChanged, this, &Encoder::clientCountChanged);
        QString listenError;
        if (!m_server->listen(quint16(m_broadcast.PortNumber()), &listenError))
            return fail(listenError);
        if (m_archiving && !m_file.LocalFileName.isEmpty())
            m_impl->openArchive(m_file.LocalFileName);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    m_impl->start([this](const QString &reason) {
        QMetaObject::invokeMethod(this, [this, reason] { onWorkerEnded(reason); }, Qt::QueuedConnection);
    });
    qCInfo(lcEncoder).noquote() << "encoding" << input->format << input->url << "with"
                                << group.Profile()->Name << "on port" << m_broadcast.PortNumber()
                                << "packet size" << m_impl->packetSize()
                                << (m_impl && m_archiving ? "archive " + m_file.LocalFileName : QString());
    return true;
}

void Encoder::Stop()
{
    if (m_server)
        m_server->close();
    m_server.reset();
    if (m_impl)
        m_impl->stop();
    m_impl.reset();
}

int Encoder::ClientCount() const
{
    return m_server ? m_server->clientCount() : 0;
}

void Encoder::onWorkerEnded(const QString &reason)
{
    if (!IsRunning())
        return;
    qCWarning(lcEncoder).noquote() << "the encoding run ends:" << reason
                                   << "; what was recorded so far is kept";
    Stop();
    Q_EMIT failed(reason);
}

EncoderComponent::EncoderComponent(const SettingsStore &settings) : m_settings(settings)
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
    return ok && n >= 1 ? n : DefaultMaxClientConnections;
}

std::unique_ptr<Encoder> EncoderComponent::CreateEncoder(QObject *parent) const
{
    return std::make_unique<Encoder>(LoadProfileCollection(ProfileFolder()), MaxClientConnections(),
                                     parent);
}

} // namespace korvanet
