/*
 * Emulates a USB HID receiver for tests through umockdev. The constructor describes one device to
 * a testbed and attaches an ioctl handler to its node, so every usbfs request the program makes on
 * that node lands in handle on umockdev's thread. handle answers driver, interface and reap
 * requests itself and passes URB submissions to submit. submit acts on control and interrupt OUT
 * transfers at once and queues the finished URB in m_reapable until a reap request takes it. Each
 * detach, attach, claim, release, descriptor read and sent report is appended as text to m_events,
 * which a test reads through events(). The mutex guards the events, the driver flag and the URB
 * queue, which both threads touch.
 */
#include "usb/EmulatedUsbReceiver.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace korvanet::test {
namespace {

// The sysfs text below names this node in its N: and DEVNAME lines; the ioctl handler is attached
// to this path and detached from it again.
constexpr const char *DeviceNode = "/dev/bus/usb/001/002";
// Interrupt URBs to this endpoint are accepted as sent reports; any other non-control URB fails.
constexpr quint8 OutEndpoint = 0x05;

// Two bytes, low first: 0x1234 gives 0x34 then 0x12. Bits above 16 are dropped by the char
// conversion.
QByteArray le16(int value)
{
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8);
}

// Device descriptor, then one configuration with one HID interface, its HID
// descriptor and an interrupt IN endpoint (and an interrupt OUT one when asked).
QByteArray descriptors(const EmulatedUsbReceiver::Options &options)
{
    // The endpoint count goes into the interface descriptor and must match the endpoint
    // descriptors appended to body.
    const int endpoints = options.interruptOut ? 2 : 1;
    QByteArray device = QByteArray::fromHex("1201000200000008") + le16(options.ids.vendor)
        + le16(options.ids.product)
        + QByteArray::fromHex("1000010200"
                              "01");
    QByteArray interface =
        QByteArray::fromHex("09040000") + char(endpoints) + QByteArray::fromHex("03000000");
    // The HID descriptor carries the report descriptor's length, so it follows whatever
    // reportDescriptor the Options hold.
    QByteArray hid = QByteArray::fromHex("092110010001"
                                         "22")
        + le16(int(options.reportDescriptor.size()));
    QByteArray inEndpoint = QByteArray::fromHex("07058303"
                                                "0800"
                                                "0A");
    QByteArray outEndpoint = QByteArray::fromHex("07050503"
                                                 "1000"
                                                 "0A");
    QByteArray body =
        interface + hid + inEndpoint + (options.interruptOut ? outEndpoint : QByteArray());
    // The configuration's total length counts its own 9 bytes plus body: 9 + 9 + 9 + 7 + 7 = 41
    // with the OUT endpoint, and 34 without it.
    QByteArray config = QByteArray::fromHex("0902") + le16(9 + int(body.size()))
        + QByteArray::fromHex("0101008032");
    return device + config + body;
}

// Lowercase hex with single spaces, e.g. bytes 0xc0, 0x12 give "c0 12", the form the expected
// event strings use.
QString hexOf(const guint8 *data, int length)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), length).toHex(' '));
}

} // namespace

// The driver starts bound or unbound as Options say; the USBDEVFS_IOCTL case later flips the flag
// on detach and attach.
EmulatedUsbReceiver::EmulatedUsbReceiver(const Options &options)
    : m_options(options), m_driverBound(options.kernelDriverBound)
{
    // Without the preload library, ioctls on the node do not reach the handler, so construction
    // fails early with a hint.
    if (!qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("umockdev-preload")))
        throw std::runtime_error("run with LD_PRELOAD=libumockdev-preload.so.0");
    m_testbed = umockdev_testbed_new();
    // The device record holds its sysfs path, device node, udev properties and attributes, and the
    // raw descriptors as uppercase hex. The escaped newline gives each attribute value a trailing
    // newline, as a sysfs file has. The ids are four-digit hex, so 0x12 becomes 0012.
    const QByteArray text = QByteArrayLiteral("P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
                                              "N: bus/usb/001/002\n"
                                              "E: DEVNAME=/dev/bus/usb/001/002\n"
                                              "E: DEVTYPE=usb_device\n"
                                              "E: SUBSYSTEM=usb\n"
                                              "E: BUSNUM=001\n"
                                              "E: DEVNUM=002\n"
                                              "A: busnum=1\\n\n"
                                              "A: devnum=2\\n\n"
                                              "A: speed=12\\n\n"
                                              "A: bConfigurationValue=1\\n\n")
        + "A: idVendor=" + QByteArray::number(options.ids.vendor, 16).rightJustified(4, '0')
        + "\\n\n"
        + "A: idProduct=" + QByteArray::number(options.ids.product, 16).rightJustified(4, '0')
        + "\\n\n" + "H: descriptors=" + descriptors(options).toHex().toUpper() + "\n";
    // On failure umockdev fills error; its message is copied before the GError is freed, then
    // thrown as an exception.
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, text.constData(), &error)) {
        const std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev rejects the device: " + why);
    }
    m_handler = umockdev_ioctl_base_new();
    // Each ioctl on the node raises handle-ioctl; this object rides along as the user data that
    // onIoctl casts back.
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(onIoctl), this);
    if (!umockdev_testbed_attach_ioctl(m_testbed, DeviceNode, m_handler, &error)) {
        const std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev cannot attach to the node: " + why);
    }
}

EmulatedUsbReceiver::~EmulatedUsbReceiver()
{
    // Detaching first stops further callbacks into this object. Then each URB that was submitted
    // but never reaped drops the reference it still holds.
    umockdev_testbed_detach_ioctl(m_testbed, DeviceNode, nullptr);
    for (UMockdevIoctlData *urb : m_reapable)
        g_object_unref(urb);
    g_object_unref(m_handler);
    g_object_unref(m_testbed);
}

// Returns a copy taken under the lock, since umockdev's thread may append at the same time.
QStringList EmulatedUsbReceiver::events() const
{
    const std::lock_guard lock(m_mutex);
    return m_events;
}

void EmulatedUsbReceiver::record(const QString &event)
{
    const std::lock_guard lock(m_mutex);
    m_events << event;
}

// Static trampoline for the GObject signal. handle returns true in every case, so each request on
// the node is answered here.
int EmulatedUsbReceiver::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    return static_cast<EmulatedUsbReceiver *>(self)->handle(client);
}

bool EmulatedUsbReceiver::handle(UMockdevIoctlClient *client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    GError *error = nullptr;

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        // Reports no capabilities: the four bytes are zeroed.
        UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(quint32), &error);
        std::memset(caps->data, 0, sizeof(quint32));
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(caps);
        return true;
    }
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData *driver =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), &error);
        auto *info = reinterpret_cast<usbdevfs_getdriver *>(driver->data);
        bool bound = false;
        {
            const std::lock_guard lock(m_mutex);
            bound = m_driverBound;
        }
        if (bound)
            std::strcpy(info->driver, "usbhid");
        // Unbound answers -1 with ENODATA. With kernelDriverBound false the program then neither
        // detaches nor reattaches, so no such events are recorded.
        umockdev_ioctl_client_complete(client, bound ? 0 : -1, bound ? 0 : ENODATA);
        g_object_unref(driver);
        return true;
    }
    case USBDEVFS_IOCTL: {
        UMockdevIoctlData *data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), &error);
        const auto *command = reinterpret_cast<const usbdevfs_ioctl *>(data->data);
        // Only disconnect and connect of a kernel driver are emulated. Either one records the
        // interface number and sets the bound flag to match, so a later GETDRIVER sees the change;
        // other wrapped codes fail with ENOTTY.
        const bool detach = command->ioctl_code == int(USBDEVFS_DISCONNECT);
        const bool attach = command->ioctl_code == int(USBDEVFS_CONNECT);
        if (detach || attach) {
            record(QStringLiteral("%1 %2").arg(detach ? "detach" : "attach").arg(command->ifno));
            const std::lock_guard lock(m_mutex);
            m_driverBound = attach;
        }
        umockdev_ioctl_client_complete(client, detach || attach ? 0 : -1,
                                       detach || attach ? 0 : ENOTTY);
        g_object_unref(data);
        return true;
    }
    // Claim and release always succeed and are only recorded, e.g. "claim 0".
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData *number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), &error);
        record(QStringLiteral("%1 %2")
                   .arg(request == USBDEVFS_CLAIMINTERFACE ? "claim" : "release")
                   .arg(*reinterpret_cast<const unsigned *>(number->data)));
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(number);
        return true;
    }
    case USBDEVFS_SUBMITURB:
        // submit completes the client itself.
        submit(client);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        UMockdevIoctlData *urb = nullptr;
        {
            // URBs come back in the order they were submitted.
            const std::lock_guard lock(m_mutex);
            if (!m_reapable.empty()) {
                urb = m_reapable.front();
                m_reapable.pop_front();
            }
        }
        // Both the blocking and the non-blocking reap answer EAGAIN when nothing is queued, so a
        // blocking reap never waits here.
        if (!urb) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        // The argument points to where the client wants the URB's address.
        UMockdevIoctlData *slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), &error);
        umockdev_ioctl_data_set_ptr(slot, 0, urb);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(slot);
        // Drops the reference the queue has held since submit.
        g_object_unref(urb);
        return true;
    }
    // Cancelling is refused: every URB is finished at submit time, so there is never one in flight
    // to discard.
    case USBDEVFS_DISCARDURB:
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    // Any other usbfs request fails with ENOTTY.
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

// Finishes a submitted URB at once. It decides the URB's status and length, records what the
// program sent, completes the ioctl and queues the URB for a later reap.
void EmulatedUsbReceiver::submit(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    GError *error = nullptr;
    UMockdevIoctlData *urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    auto *urb = reinterpret_cast<usbdevfs_urb *>(urbData->data);
    // The URB's buffer field points into the client's memory. Resolving it at that offset with
    // buffer_length bytes makes the data readable and writable here.
    UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                            gsize(urb->buffer_length), &error);
    guint8 *bytes = buffer->data;

    // Reset before dispatch, so every branch starts from success with nothing transferred.
    urb->status = 0;
    urb->actual_length = 0;
    // A control buffer starts with the 8-byte setup packet: request type, request, a 16-bit value
    // at bytes 2 and 3, and a 16-bit length at bytes 6 and 7. Any data follows from byte 8.
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length >= 8) {
        const int requestType = bytes[0];
        const int request = bytes[1];
        const int value = bytes[2] | (bytes[3] << 8);
        const int length = bytes[6] | (bytes[7] << 8);
        // A GET_DESCRIPTOR for the HID report descriptor. At most the requested length is copied
        // after the setup packet, so a 64-byte request for a 40-byte descriptor returns 40.
        if (requestType == 0x81 && request == 0x06 && value == 0x2200) {
            const QByteArray &descriptor = m_options.reportDescriptor;
            const int n = std::min(length, int(descriptor.size()));
            std::memcpy(bytes + 8, descriptor.constData(), size_t(n));
            urb->actual_length = n;
            record(QStringLiteral("descriptor 0x%1").arg(value, 4, 16, QLatin1Char('0')));
        } else if (requestType == 0x21 && request == 0x09) {
            urb->actual_length = length;
            record(QStringLiteral("set_report 0x%1 %2")
                       .arg(value, 4, 16, QLatin1Char('0'))
                       .arg(hexOf(bytes + 8, length)));
        } else {
            // Any other control request stalls with -EPIPE and is recorded by its request type and
            // request in decimal.
            urb->status = -EPIPE;
            record(QStringLiteral("control %1 %2 stalled").arg(requestType).arg(request));
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_INTERRUPT && urb->endpoint == OutEndpoint) {
        urb->actual_length = urb->buffer_length;
        record(QStringLiteral("out 0x%1 %2")
                   .arg(urb->endpoint, 2, 16, QLatin1Char('0'))
                   .arg(hexOf(bytes, urb->buffer_length)));
    } else {
        // Interrupt IN and all other URBs finish with -EPIPE and are not recorded.
        urb->status = -EPIPE;
    }
    // umockdev writes the URB and its buffer back now; the client reaps it later.
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(buffer);
    const std::lock_guard lock(m_mutex);
    // The resolved URB keeps its reference in the queue until a reap hands it back or the
    // destructor releases it.
    m_reapable.push_back(urbData);
}

} // namespace korvanet::test
