#include "tuner/RadioDevice.h"

#include "base/Log.h"
#include "settings/SettingsStore.h"
#include "tuner/HidrawDevice.h"
#include "tuner/UsbDevice.h"

#include <QDir>

#include <algorithm>

namespace korvanet {

RadioDevice::RadioDevice(const SettingsStore &settings, QString hidRoot)
    : m_settings(settings), m_hidRoot(std::move(hidRoot))
{
}

RadioDevice::~RadioDevice() = default;

void RadioDevice::SendRadioCommand(const RadioCommand &bytes)
{
    Q_ASSERT(bytes.size() <= CommandSize);
    std::copy_n(bytes.constBegin(), std::min<qsizetype>(bytes.size(), CommandSize),
                m_commandBuffer.begin());
    if (!m_deviceFound)
        m_deviceFound = FindRadioDevice();
    if (m_deviceFound)
        WriteOutputReport();
}

bool RadioDevice::FindRadioDevice()
{
    const QString version =
        m_settings.ReadSetting(QStringLiteral("Device"), QStringLiteral("Version"));
    const UsbIds ids = searchIds(version);
    m_device = HidrawDevice::find(m_hidRoot, ids);
    if (!m_device && QDir::cleanPath(m_hidRoot) == QLatin1String("/"))
        m_device = UsbDevice::find(ids);
    if (m_device)
        return true;
    // Every command searches again; say so once rather than at every command.
    if (!m_reportedMissing)
        qCInfo(lcTuner).noquote()
            << QStringLiteral("no receiver %1:%2 is attached; commands are dropped until one is")
                   .arg(ids.vendor, 4, 16, QLatin1Char('0'))
                   .arg(ids.product, 4, 16, QLatin1Char('0'));
    m_reportedMissing = true;
    return false;
}

void RadioDevice::WriteOutputReport()
{
    if (!m_device)
        return; // closed at program exit
    const int length = m_device->outputReportLength();
    if (length == 0)
        return;
    QByteArray report(length, '\0');
    std::copy_n(m_commandBuffer.begin(), length - 1, report.begin() + 1);
    if (!m_device->write(report))
        qCWarning(lcTuner).noquote() << "writing to the receiver at" << m_device->description()
                                     << "failed; the command is lost";
}

void RadioDevice::CloseRadioDevice()
{
    if (m_device)
        qCInfo(lcTuner).noquote() << "receiver at" << m_device->description() << "closed";
    m_device.reset();
}

} // namespace korvanet
