#pragma once

#include "tuner/OutputReportDevice.h"
#include "tuner/ReceiverModel.h"
#include "base/UniqueFd.h"

#include <memory>

namespace korvanet {

// A receiver reached through the kernel's hidraw node. The search reads
// sys/class/hidraw/hidrawN/device/{uevent,report_descriptor} and opens dev/hidrawN,
// all below one root directory ("/" on a real system, a fake tree in tests).
// Receiver thread only (ReceiverWorker).
class HidrawDevice final : public OutputReportDevice
{
public:
    // The first hidraw node, in the order of its number, whose HID_ID carries the
    // ids and that can be opened; a node whose output report is longer than
    // MaxOutputReportLength is refused and the search goes on.
    static std::unique_ptr<HidrawDevice> find(const QString &root, UsbIds ids);

    int outputReportLength() const override { return m_reportLength; }
    bool write(const QByteArray &report) override;
    QString description() const override { return m_path; }

private:
    HidrawDevice(UniqueFd fd, QString path, int reportLength);

    UniqueFd m_fd;
    QString m_path;
    int m_reportLength;
};

} // namespace korvanet
