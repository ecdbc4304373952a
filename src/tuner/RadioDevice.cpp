#include "tuner/RadioDevice.h"

#include "base/Log.h"
#include "settings/Settings.h"

#include <QThread>

#include <algorithm>

namespace korvanet {

RadioDevice::RadioDevice(const SettingsStore &settings, QString hidRoot, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_thread(new QThread),
      m_worker(new ReceiverWorker(std::move(hidRoot)))
{
    m_thread->setObjectName(QStringLiteral("receiver"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_worker, &ReceiverWorker::commandDone, this, &RadioDevice::onCommandDone,
            Qt::QueuedConnection);
    connect(m_thread, &QThread::finished, this, [this] {
        --m_pending;
        Q_EMIT closed();
    }, Qt::QueuedConnection);
    m_thread->start();
}

RadioDevice::~RadioDevice()
{
    CloseRadioDevice();
    if (!m_thread)
        return; // ended and deleted already
    if (m_thread->wait(QDeadlineTimer(ExitWaitMs))) {
        delete m_thread.get(); // with the deleteLater its end posted
        return;
    }
    // Stuck in a write: the thread deletes its worker and, through the main
    // event loop while it runs, itself once the write returns.
    qCWarning(lcTuner).noquote() << "the receiver is still busy after" << ExitWaitMs
                                 << "ms; its thread is left to end on its own";
}

void RadioDevice::SendRadioCommand(const RadioCommand &bytes)
{
    if (m_closing)
        return;
    Q_ASSERT(bytes.size() <= CommandSize);
    std::copy_n(bytes.constBegin(), std::min<qsizetype>(bytes.size(), CommandSize), m_commandBuffer.begin());
    // None attached and the worker would drop it unsearched: answer here rather than
    // wake the receiver thread twice for nothing (every control page load tunes).
    if (!m_deviceFound && m_pending == 0 && std::chrono::steady_clock::now() < m_searchResumes) {
        Q_EMIT commandDone(CommandOutcome::NoReceiver);
        return;
    }
    const UsbIds ids = searchIds(m_settings.model());
    ++m_pending;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, buffer = m_commandBuffer, ids] { worker->send(buffer, ids); },
        Qt::QueuedConnection);
}

void RadioDevice::onCommandDone(const CommandResult &result)
{
    --m_pending;
    m_deviceFound = result.deviceFound;
    m_searchResumes = result.searchResumes;
    Q_EMIT commandDone(result.outcome);
}

void RadioDevice::CloseRadioDevice()
{
    if (m_closing)
        return;
    m_closing = true;
    ++m_pending;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->close(); },
                              Qt::QueuedConnection);
}

} // namespace korvanet
