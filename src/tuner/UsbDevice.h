#pragma once

#include "tuner/OutputReportDevice.h"
#include "tuner/ReceiverModel.h"

#include <memory>

struct libusb_context;
struct libusb_device_handle;

namespace korvanet {

struct LibusbContextDeleter
{
    void operator()(libusb_context *context) const;
};
struct LibusbHandleDeleter
{
    void operator()(libusb_device_handle *handle) const;
};
using LibusbContext = std::unique_ptr<libusb_context, LibusbContextDeleter>;
using LibusbHandle = std::unique_ptr<libusb_device_handle, LibusbHandleDeleter>;

// A receiver reached through libusb, for kernels that give it no hidraw node (their
// HID core ignores the radio SHARK, and their own radio driver may hold it). The
// kernel driver is detached while the program holds the HID interface and
// attached again when the device is closed. Receiver thread only (ReceiverWorker).
class UsbDevice final : public OutputReportDevice
{
public:
    // The first USB device with the ids whose HID interface can be claimed; one
    // whose output report is longer than MaxOutputReportLength is refused.
    static std::unique_ptr<UsbDevice> find(UsbIds ids);
    ~UsbDevice() override;

    int outputReportLength() const override { return m_reportLength; }
    // Sends the report without its id byte (the receivers number no reports) to
    // the interrupt OUT endpoint, or as SET_REPORT when the interface has none.
    bool write(const QByteArray &report) override;
    QString description() const override { return m_description; }

private:
    class ClaimedInterface;

    UsbDevice(LibusbContext context, std::unique_ptr<ClaimedInterface> claimed, int reportLength,
              QString description);

    // Declared first so that it outlives the handle.
    LibusbContext m_context;
    std::unique_ptr<ClaimedInterface> m_claimed;
    int m_reportLength;
    QString m_description;
};

} // namespace korvanet
