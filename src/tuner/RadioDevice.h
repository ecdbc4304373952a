#pragma once

#include "tuner/OutputReportDevice.h"
#include "tuner/RadioCommands.h"

#include <QString>

#include <array>
#include <memory>

namespace korvanet {

class SettingsStore;

// Carries command bytes to the receiver. The receiver is searched at the first
// command and, while none is found, again at every command; once found it stays
// open for the life of the program, whatever the model setting says later.
class RadioDevice
{
public:
    static constexpr int CommandSize = 16;
    using Bytes = std::array<quint8, CommandSize>;

    // hidRoot: the directory below which sys/ and dev/ are searched for hidraw
    // nodes. libusb is searched as well only when it is "/", the real system: a fake
    // tree has no USB bus of its own.
    RadioDevice(const SettingsStore &settings, QString hidRoot);
    ~RadioDevice();

    // Copies the 6, 7 or 16 bytes over the front of CommandBuffer and writes the
    // buffer as one output report when a receiver is (or now becomes) open.
    void SendRadioCommand(const RadioCommand &bytes);
    // The bytes of the commands sent so far: each overwrote only its own length.
    const Bytes &CommandBuffer() const { return m_commandBuffer; }
    bool DeviceFound() const { return m_deviceFound; }
    void CloseRadioDevice();

private:
    bool FindRadioDevice();
    void WriteOutputReport();

    const SettingsStore &m_settings;
    const QString m_hidRoot;
    Bytes m_commandBuffer{};
    bool m_deviceFound = false;
    bool m_reportedMissing = false;
    std::unique_ptr<OutputReportDevice> m_device;
};

} // namespace korvanet
