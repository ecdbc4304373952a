#pragma once

#include "tuner/OutputReportDevice.h"
#include "tuner/RadioCommands.h"
#include "tuner/ReceiverModel.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <memory>

namespace korvanet {

inline constexpr int CommandSize = 16;
// The command bytes of the commands sent so far: each overwrote only its own length.
using CommandBytes = std::array<quint8, CommandSize>;

// What became of one command.
enum class CommandOutcome {
    Written,    // the receiver took the report
    NoReceiver, // none is open: none was found, the search is paused, or it was closed
    Failed,     // the write failed; the command is lost
};

struct CommandResult
{
    CommandOutcome outcome = CommandOutcome::NoReceiver;
    bool deviceFound = false;
    // While none is found: a command before this is dropped without a search.
    std::chrono::steady_clock::time_point searchResumes{};
};

// The receiver's end of the commands: searches for the receiver, opens it, writes
// the reports and closes it. Lives on the receiver thread, where every method
// runs; RadioDevice reaches it by queued calls only, so commands are written one
// at a time in the order they were given. It holds nothing of the main thread's:
// each command brings the ids a search looks for.
class ReceiverWorker : public QObject
{
    Q_OBJECT
public:
    // A search scans every hidraw node and enumerates the USB bus; while none
    // finds a receiver, a command sooner than this after the last search is
    // dropped without a search of its own.
    static constexpr std::chrono::milliseconds SearchPause{2000};

    // hidRoot: the directory below which sys/ and dev/ are searched for hidraw
    // nodes. libusb is searched as well only when it is "/", the real system: a
    // fake tree has no USB bus of its own.
    explicit ReceiverWorker(QString hidRoot);
    ~ReceiverWorker() override;

    // Writes the command buffer as one output report when a receiver is (or now
    // becomes) open. Answers with commandDone.
    void send(const CommandBytes &buffer, UsbIds ids);
    // Closes the receiver and ends the thread's event loop; later sends find none.
    void close();

Q_SIGNALS:
    void commandDone(const CommandResult &result);

private:
    bool FindRadioDevice(UsbIds ids);
    CommandOutcome WriteOutputReport(const CommandBytes &buffer);

    const QString m_hidRoot;
    bool m_deviceFound = false;
    bool m_closed = false;
    bool m_reportedMissing = false;
    std::chrono::steady_clock::time_point m_searchResumes{}; // the first search is at once
    std::unique_ptr<OutputReportDevice> m_device;
};

} // namespace korvanet
