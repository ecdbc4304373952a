#include "tuner/ReceiverWorker.h"

#include "base/Log.h"
#include "tuner/HidrawDevice.h"
#include "tuner/UsbDevice.h"

#include <QDir>
#include <QThread>

#include <algorithm>

namespace korvanet {

ReceiverWorker::ReceiverWorker(QString hidRoot) : m_hidRoot(std::move(hidRoot)) {}

ReceiverWorker::~ReceiverWorker() = default;

void ReceiverWorker::send(const CommandBytes &buffer, UsbIds ids)
{
    if (!m_deviceFound && !m_closed)
        m_deviceFound = FindRadioDevice(ids);
    const CommandOutcome outcome =
        m_deviceFound ? WriteOutputReport(buffer) : CommandOutcome::NoReceiver;
    Q_EMIT commandDone({outcome, m_deviceFound, m_searchResumes});
}

bool ReceiverWorker::FindRadioDevice(UsbIds ids)
{
    const auto now = std::chrono::steady_clock::now();
    if (now < m_searchResumes)
        return false;
    m_searchResumes = now + SearchPause;
    const QString idText = QStringLiteral("%1:%2")
                               .arg(ids.vendor, 4, 16, QLatin1Char('0'))
                               .arg(ids.product, 4, 16, QLatin1Char('0'));
    qCDebug(lcTuner).noquote() << "searching for a receiver" << idText;
    m_device = HidrawDevice::find(m_hidRoot, ids);
    if (!m_device && QDir::cleanPath(m_hidRoot) == QLatin1String("/"))
        m_device = UsbDevice::find(ids);
    if (m_device)
        return true;
    // The search runs again for later commands; say so once rather than at each.
    if (!m_reportedMissing)
        qCInfo(lcTuner).noquote()
            << QStringLiteral("no receiver %1 is attached; commands are dropped until one is")
                   .arg(idText);
    m_reportedMissing = true;
    return false;
}

CommandOutcome ReceiverWorker::WriteOutputReport(const CommandBytes &buffer)
{
    if (!m_device)
        return CommandOutcome::NoReceiver; // closed at program exit
    const int length = m_device->outputReportLength();
    if (length == 0)
        return CommandOutcome::Failed; // a device without output reports takes none
    QByteArray report(length, '\0');
    std::copy_n(buffer.begin(), std::min(length - 1, CommandSize), report.begin() + 1);
    if (m_device->write(report))
        return CommandOutcome::Written;
    // A receiver pulled out fails every write on its old node: search anew, so the one
    // plugged back in (at the same node or another) takes the next command.
    qCWarning(lcTuner).noquote() << "writing to the receiver at" << m_device->description()
                                 << "failed; the command is lost and the receiver is searched for again";
    m_device.reset();
    m_deviceFound = false;
    m_reportedMissing = false;
    return CommandOutcome::Failed;
}

void ReceiverWorker::close()
{
    if (m_device)
        qCInfo(lcTuner).noquote() << "receiver at" << m_device->description() << "closed";
    m_device.reset();
    m_closed = true;
    thread()->quit();
}

} // namespace korvanet
