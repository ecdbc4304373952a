#pragma once

#include "tuner/ReceiverModel.h"

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <mutex>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace korvanet::test {

// A USB receiver on bus 1, address 2, emulated by umockdev: sysfs entries with its
// descriptors and a device node whose usbfs requests are answered here. Records
// what the program asks of it: "detach 0", "claim 0", "descriptor 0x2200",
// "out 0x05 <hex>", "set_report 0x0200 <hex>", "release 0", "attach 0".
// Needs the program to run with libumockdev-preload; create it before libusb_init.
class EmulatedUsbReceiver
{
public:
    struct Options
    {
        UsbIds ids;
        QByteArray reportDescriptor;
        bool interruptOut = true;      // else reports go as SET_REPORT
        bool kernelDriverBound = true; // a kernel driver holds the HID interface
    };

    explicit EmulatedUsbReceiver(const Options &options);
    ~EmulatedUsbReceiver();
    EmulatedUsbReceiver(const EmulatedUsbReceiver &) = delete;
    EmulatedUsbReceiver &operator=(const EmulatedUsbReceiver &) = delete;

    QStringList events() const;

private:
    // Runs on umockdev's own thread.
    static int onIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);
    bool handle(UMockdevIoctlClient *client);
    void submit(UMockdevIoctlClient *client);
    void record(const QString &event);

    const Options m_options;
    UMockdevTestbed *m_testbed = nullptr;
    UMockdevIoctlBase *m_handler = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_events;
    bool m_driverBound;
    std::deque<UMockdevIoctlData *> m_reapable; // URBs done, kept until reaped
};

} // namespace korvanet::test
