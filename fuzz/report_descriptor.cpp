// The receiver's HID report descriptor, as the device hands it over.
#include "FuzzSupport.h"

#include "tuner/ReportDescriptor.h"

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int length = outputReportLength(bytesOf(data, size));
    require(length >= 0 && length <= 0xFFFF, "a report length fits the device's 16 bits");
    return 0;
}
