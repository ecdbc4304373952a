#pragma once

#include <QByteArray>

namespace korvanet {

// The length in bytes of the longest output report a HID report descriptor
// declares, counting the report id byte (also when the device numbers no reports),
// as Windows gives it in OutputReportByteLength; 0 when there is no output report.
// Reads the short items Report ID, Report Size, Report Count, Push, Pop and Output;
// long items are skipped.
int outputReportLength(const QByteArray &descriptor);

} // namespace korvanet
