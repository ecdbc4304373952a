/*
 * Opens a USB receiver through libusb and writes HID output reports to it. find walks the device
 * list for matching ids, picks the first HID interface, opens the device, detaches any bound
 * kernel driver, claims the interface, reads the report descriptor and takes the output report
 * length from it. A device failing any step is logged and skipped, and the search goes on. The
 * returned UsbDevice owns the libusb context and a ClaimedInterface. The ClaimedInterface releases
 * the interface and gives it back to the kernel driver when destroyed, before the context ends.
 * write sends each report either over the interrupt OUT endpoint or as a SET_REPORT control
 * request.
 */
#include "tuner/UsbDevice.h"

#include "base/Log.h"
#include "tuner/ReportDescriptor.h"

#include <libusb.h>

#include <optional>

namespace korvanet {
namespace {

// Applies to every transfer; a timed-out write returns false.
constexpr unsigned TransferTimeoutMs = 1000;
constexpr quint8 HidClass = 3;
// Standard USB HID values: the HID class descriptor type, the report descriptor type, the
// SET_REPORT request and the Output report type.
constexpr quint8 HidDescriptorType = 0x21;
constexpr quint8 ReportDescriptorType = 0x22;
constexpr quint8 HidSetReport = 0x09;
constexpr quint16 OutputReportType = 0x02;
// Buffer size for reading the report descriptor when the HID class descriptor gives no length; the
// reply is truncated to what actually came.
constexpr int FallbackDescriptorLength = 1024;
// bmRequestType for a standard GET_DESCRIPTOR addressed to an interface, device to host.
constexpr quint8 StandardInterfaceIn = quint8(LIBUSB_ENDPOINT_IN)
    | quint8(LIBUSB_REQUEST_TYPE_STANDARD) | quint8(LIBUSB_RECIPIENT_INTERFACE);
// bmRequestType for a class request addressed to an interface, host to device; used for
// SET_REPORT.
constexpr quint8 ClassInterfaceOut = quint8(LIBUSB_ENDPOINT_OUT) | quint8(LIBUSB_REQUEST_TYPE_CLASS)
    | quint8(LIBUSB_RECIPIENT_INTERFACE);

struct DeviceListDeleter
{
    // The 1 unreferences every listed device; a device that was opened stays alive through its
    // handle.
    void operator()(libusb_device **list) const { libusb_free_device_list(list, 1); }
};
struct ConfigDeleter
{
    void operator()(libusb_config_descriptor *config) const
    {
        libusb_free_config_descriptor(config);
    }
};

// "(LIBUSB_ERROR_ACCESS)", for log lines.
QString errorName(int code)
{
    return QStringLiteral("(%1)").arg(QString::fromLatin1(libusb_error_name(code)));
}

// The length the HID class descriptor gives for the report descriptor.
int reportDescriptorLength(const libusb_interface_descriptor &alt)
{
    const unsigned char *extra = alt.extra;
    int left = alt.extra_length;
    // Walks the extra descriptors, each starting with its length and type. The loop stops on a
    // length below 2, which would never advance, or one running past the end. In a HID descriptor,
    // byte 6 is the type of the first class descriptor and bytes 7 and 8 its little-endian length,
    // so 0x34, 0x00 gives 52.
    while (left >= 2 && extra[0] >= 2 && extra[0] <= left) {
        if (extra[1] == HidDescriptorType && extra[0] >= 9 && extra[6] == ReportDescriptorType)
            return extra[7] | (extra[8] << 8);
        left -= extra[0];
        extra += extra[0];
    }
    return FallbackDescriptorLength;
}

struct HidInterface
{
    int number = -1;
    int outEndpoint = -1; // -1: none, reports go as SET_REPORT
    // How many bytes to ask for when reading the report descriptor.
    int descriptorLength = 0;
};

// Only altsetting 0 of each interface is looked at. The first HID one is returned even when it has
// no interrupt OUT endpoint, and then only its first such endpoint counts.
std::optional<HidInterface> hidInterface(libusb_device *device)
{
    libusb_config_descriptor *raw = nullptr;
    if (libusb_get_active_config_descriptor(device, &raw) != 0)
        return std::nullopt;
    // Frees the descriptor on every return path below.
    const std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(raw);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        if (config->interface[i].num_altsetting < 1)
            continue;
        const libusb_interface_descriptor &alt = config->interface[i].altsetting[0];
        if (alt.bInterfaceClass != HidClass)
            continue;
        HidInterface found;
        found.number = alt.bInterfaceNumber;
        found.descriptorLength = reportDescriptorLength(alt);
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor &endpoint = alt.endpoint[e];
            const bool out =
                (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT;
            const bool interrupt = (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK)
                == LIBUSB_TRANSFER_TYPE_INTERRUPT;
            if (out && interrupt) {
                found.outEndpoint = endpoint.bEndpointAddress;
                break;
            }
        }
        return found;
    }
    return std::nullopt;
}

} // namespace

void LibusbContextDeleter::operator()(libusb_context *context) const
{
    libusb_exit(context);
}

void LibusbHandleDeleter::operator()(libusb_device_handle *handle) const
{
    libusb_close(handle);
}

// The HID interface held by the program: released, and given back to the kernel
// driver it was taken from, when this goes.
class UsbDevice::ClaimedInterface
{
public:
    ClaimedInterface(LibusbHandle handle, HidInterface interface, bool detached)
        : handle(std::move(handle)), interface(interface), detached(detached)
    {
    }
    // Release comes before reattaching, because the kernel driver cannot be attached to an
    // interface that is still claimed.
    ~ClaimedInterface()
    {
        libusb_release_interface(handle.get(), interface.number);
        if (detached)
            libusb_attach_kernel_driver(handle.get(), interface.number);
    }
    // Not copyable, so the release and reattach run exactly once.
    ClaimedInterface(const ClaimedInterface &) = delete;
    ClaimedInterface &operator=(const ClaimedInterface &) = delete;

    // Members are destroyed after the destructor body, so the handle closes only after the
    // release.
    const LibusbHandle handle;
    const HidInterface interface;
    const bool detached;
};

UsbDevice::UsbDevice(LibusbContext context, std::unique_ptr<ClaimedInterface> claimed,
                     int reportLength, QString description)
    : m_context(std::move(context)), m_claimed(std::move(claimed)), m_reportLength(reportLength),
      m_description(std::move(description))
{
}

UsbDevice::~UsbDevice() = default;

std::unique_ptr<UsbDevice> UsbDevice::find(UsbIds ids)
{
    libusb_context *rawContext = nullptr;
    // Without a context nothing can be searched; only a debug line is written.
    if (const int rc = libusb_init(&rawContext); rc != 0) {
        qCDebug(lcTuner).noquote() << "no USB access:" << errorName(rc);
        return nullptr;
    }
    LibusbContext context(rawContext);

    libusb_device **rawList = nullptr;
    // A negative count is a libusb error code, and then no list was allocated to free.
    const ssize_t count = libusb_get_device_list(context.get(), &rawList);
    if (count < 0)
        return nullptr;
    std::unique_ptr<libusb_device *, DeviceListDeleter> list(rawList);

    for (ssize_t i = 0; i < count; ++i) {
        libusb_device *device = list.get()[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0
            || descriptor.idVendor != ids.vendor || descriptor.idProduct != ids.product)
            continue;
        // Bus and address padded to three digits: bus 1, address 5 gives "USB 001/005".
        const QString description =
            QStringLiteral("USB %1/%2")
                .arg(libusb_get_bus_number(device), 3, 10, QLatin1Char('0'))
                .arg(libusb_get_device_address(device), 3, 10, QLatin1Char('0'));
        const std::optional<HidInterface> interface = hidInterface(device);
        if (!interface) {
            qCWarning(lcTuner).noquote() << description << "has no HID interface; searching on";
            continue;
        }
        libusb_device_handle *rawHandle = nullptr;
        // From here on, each continue frees what was opened, through the RAII holders.
        if (const int rc = libusb_open(device, &rawHandle); rc != 0) {
            qCWarning(lcTuner).noquote()
                << QStringLiteral("cannot open the receiver at %1 %2; the udev rule of "
                                  "resources/udev gives the logged-in user access; searching on")
                       .arg(description, errorName(rc));
            continue;
        }
        LibusbHandle handle(rawHandle);

        bool detached = false;
        // 1 means a driver is bound; 0 or an error code is treated as nothing to detach.
        if (libusb_kernel_driver_active(handle.get(), interface->number) == 1) {
            if (const int rc = libusb_detach_kernel_driver(handle.get(), interface->number);
                rc != 0) {
                qCWarning(lcTuner).noquote()
                    << "cannot detach the kernel driver from" << description
                    << errorName(rc) + QStringLiteral("; searching on");
                continue;
            }
            detached = true;
        }
        if (const int rc = libusb_claim_interface(handle.get(), interface->number); rc != 0) {
            qCWarning(lcTuner).noquote() << "cannot claim the HID interface of" << description
                                         << errorName(rc) + QStringLiteral("; searching on");
            // ClaimedInterface does not exist yet, so the driver has to be given back here by
            // hand.
            if (detached)
                libusb_attach_kernel_driver(handle.get(), interface->number);
            continue;
        }
        // From here, a continue destroys claimed, which releases the interface and reattaches the
        // driver.
        auto claimed = std::make_unique<ClaimedInterface>(std::move(handle), *interface, detached);

        QByteArray reportDescriptor(interface->descriptorLength, '\0');
        // wValue holds the descriptor type in the high byte and index 0 in the low byte; wIndex is
        // the interface number. got is the byte count or a negative error.
        const int got = libusb_control_transfer(
            claimed->handle.get(), StandardInterfaceIn, LIBUSB_REQUEST_GET_DESCRIPTOR,
            quint16(ReportDescriptorType << 8), quint16(interface->number),
            reinterpret_cast<unsigned char *>(reportDescriptor.data()),
            quint16(reportDescriptor.size()), TransferTimeoutMs);
        if (got < 0) {
            qCWarning(lcTuner).noquote() << "cannot read the report descriptor of" << description
                                         << errorName(got) + QStringLiteral("; searching on");
            continue;
        }
        reportDescriptor.truncate(got);
        // The length is taken from the descriptor as actually received.
        const int length = korvanet::outputReportLength(reportDescriptor);
        if (length > MaxOutputReportLength) {
            qCWarning(lcTuner).noquote()
                << "refusing" << description + QLatin1Char(':') << "its output report of" << length
                << "bytes is longer than the" << MaxOutputReportLength
                << "bytes a command fills; searching on";
            continue;
        }
        qCInfo(lcTuner).noquote() << "receiver opened at" << description << "with output reports of"
                                  << length << "bytes";
        // The handle keeps its device; the list goes before the context moves on.
        list.reset();
        // The constructor is private, so std::make_unique cannot be used.
        return std::unique_ptr<UsbDevice>(
            new UsbDevice(std::move(context), std::move(claimed), length, description));
    }
    return nullptr;
}

bool UsbDevice::write(const QByteArray &report)
{
    // An empty report has no id byte; nothing is sent.
    if (report.isEmpty())
        return false;
    // Byte 0 is the report id 0, which does not travel on the wire.
    QByteArray payload = report.mid(1);
    auto *data = reinterpret_cast<unsigned char *>(payload.data());
    libusb_device_handle *handle = m_claimed->handle.get();
    const HidInterface &interface = m_claimed->interface;
    // The write succeeds only if the whole payload went out: a report of 7 bytes must transfer all
    // 6 payload bytes.
    if (interface.outEndpoint >= 0) {
        int transferred = 0;
        const int rc =
            libusb_interrupt_transfer(handle, quint8(interface.outEndpoint), data,
                                      int(payload.size()), &transferred, TransferTimeoutMs);
        return rc == 0 && transferred == payload.size();
    }
    // wValue is the Output type in the high byte and the report id in the low byte, 0x0200 for id
    // 0. Success means the returned byte count equals the payload size.
    const int rc = libusb_control_transfer(handle, ClassInterfaceOut, HidSetReport,
                                           quint16((OutputReportType << 8) | quint8(report.at(0))),
                                           quint16(interface.number), data, quint16(payload.size()),
                                           TransferTimeoutMs);
    return rc == payload.size();
}

} // namespace korvanet
