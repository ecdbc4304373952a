#pragma once

#include "tuner/ReceiverModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvanet::test {

// A HID report descriptor of a vendor-defined device whose reports carry
// `outputBytes` bytes of data (inputs of the same size), as the receivers declare.
QByteArray vendorDescriptor(int outputBytes);

inline const QByteArray SharkDescriptor = vendorDescriptor(6);      // report length 7
inline const QByteArray Shark2Descriptor = vendorDescriptor(7);     // 8
inline const QByteArray RadioMateDescriptor = vendorDescriptor(16); // 17

// "00 C0 12" → bytes; spaces are ignored.
QByteArray hex(const char *text);

// A root directory with sys/class/hidraw/hidrawN/device/{uevent,report_descriptor}
// and dev/hidrawN as a regular file, which collects what the program writes.
class FakeHidTree
{
public:
    explicit FakeHidTree(QString root);

    void addHidraw(int number, UsbIds ids, const QByteArray &descriptor);
    // Everything written to dev/hidrawN so far, cut into reports of `length` bytes.
    QList<QByteArray> reports(int number, int length) const;
    QByteArray written(int number) const;

private:
    QString m_root;
};

// Collects the log lines of the tuner while it lives.
class TunerLog
{
public:
    TunerLog();
    ~TunerLog();
    TunerLog(const TunerLog &) = delete;
    TunerLog &operator=(const TunerLog &) = delete;

    QStringList lines;
};

} // namespace korvanet::test
