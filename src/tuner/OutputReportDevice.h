#pragma once

#include <QByteArray>
#include <QString>

namespace korvanet {

// An opened receiver that takes output reports, whichever way it is reached.
// Found, used and closed on the receiver thread only (ReceiverWorker).
class OutputReportDevice
{
public:
    virtual ~OutputReportDevice() = default;

    // The length of one output report, report id byte included.
    virtual int outputReportLength() const = 0;
    // Writes one report of outputReportLength() bytes, report id first; blocks
    // until the device took it. False when the write failed.
    virtual bool write(const QByteArray &report) = 0;
    // Where the device was found, for log lines.
    virtual QString description() const = 0;
};

// The longest output report the 16-byte command buffer can fill.
inline constexpr int MaxOutputReportLength = 17;

} // namespace korvanet
