#pragma once

#include "settings/Settings.h"

#include "tuner/RadioCommands.h"
#include "tuner/ReceiverWorker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <chrono>

namespace korvanet {


// The main thread's side of the receiver. Commands go to a ReceiverWorker on a
// thread of its own, because a write can block for up to a second and a search
// enumerates the USB bus, and the main thread serves every page and listener.
// The receiver is searched at the first command and, while none is found, again
// by a command at least ReceiverWorker::SearchPause after the last search; once
// found it stays open for the life of the program, whatever the model setting
// says later. Main thread only; the worker's answers arrive here queued, in the
// order the commands were given.
class RadioDevice : public QObject
{
    Q_OBJECT
public:
    static constexpr int CommandSize = korvanet::CommandSize;
    using Bytes = CommandBytes;

    RadioDevice(const SettingsStore &settings, QString hidRoot, QObject *parent = nullptr);
    // Closes the device if that was not done yet and waits at most ExitWaitMs
    // (a write in progress takes up to a second) for the worker's thread to end;
    // a thread still busy then is left to end on its own.
    ~RadioDevice() override;

    // Copies the 6, 7 or 16 bytes over the front of the command buffer, hands the
    // buffer to the worker and returns at once; the search ids come from the model
    // setting as it is now. commandDone follows, except while none is attached and
    // the search is paused with nothing pending: then the command is dropped here and
    // commandDone(NoReceiver) comes before this returns. Dropped once the device was
    // closed.
    void SendRadioCommand(const RadioCommand &bytes);
    // Each command overwrote only its own length.
    const Bytes &CommandBuffer() const { return m_commandBuffer; }
    bool DeviceFound() const { return m_deviceFound; }
    // Commands (and the close) handed to the worker that it has not answered yet.
    int pendingCommands() const { return m_pending; }
    // At program exit: commands given before are still written, later ones are
    // dropped, then the worker closes the device and its thread ends. Returns at
    // once; closed follows.
    void CloseRadioDevice();

    // How long the destructor waits for the thread: a write in progress and a little.
    static constexpr int ExitWaitMs = 1200;

Q_SIGNALS:
    // One per command, in the order the commands were given.
    void commandDone(korvanet::CommandOutcome outcome);
    void closed();

private:
    void onCommandDone(const CommandResult &result);

    const SettingsReader m_settings;
    // Deletes itself once it has ended, unless deleted here first.
    QPointer<QThread> m_thread;
    ReceiverWorker *m_worker = nullptr; // deleted on its own thread as that ends
    Bytes m_commandBuffer{};
    bool m_deviceFound = false;
    std::chrono::steady_clock::time_point m_searchResumes{};
    bool m_closing = false;
    int m_pending = 0;
};

} // namespace korvanet
