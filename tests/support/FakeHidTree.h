#pragma once

#include "tuner/ReceiverModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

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

// dev/hidrawN of a tree as a FIFO: a receiver whose write takes as long as the
// test says. stall() fills the FIFO, so that the program's next write blocks until
// a thread of this object drains the filling again. Give the node before the
// program opens it (addHidraw first, then this).
class SlowHidrawNode
{
public:
    SlowHidrawNode(const QString &root, int number);
    ~SlowHidrawNode();
    SlowHidrawNode(const SlowHidrawNode &) = delete;
    SlowHidrawNode &operator=(const SlowHidrawNode &) = delete;

    // From now on writes block; `releaseAfterMs` later they go through again.
    void stall(int releaseAfterMs);
    // True once the last stall was released.
    bool released() const { return m_released; }
    // Everything the program wrote so far, without the filling.
    QByteArray written();

private:
    void collect();

    int m_fd = -1;
    QByteArray m_written;
    std::thread m_release;
    std::atomic<bool> m_released{true};
};

// dev/hidrawN of a tree as the far side of a pseudo-terminal, a receiver that can be
// pulled out: unplug() hangs the terminal up, so that writes on the node the program
// holds fail as on a receiver gone, and takes the node and its sysfs entry away;
// plugIn() puts a fresh node and entry in their place.
class PluggableHidrawNode
{
public:
    PluggableHidrawNode(FakeHidTree &tree, QString root, int number, UsbIds ids, QByteArray descriptor);
    ~PluggableHidrawNode();
    PluggableHidrawNode(const PluggableHidrawNode &) = delete;
    PluggableHidrawNode &operator=(const PluggableHidrawNode &) = delete;

    bool plugIn();
    void unplug();
    // Everything the program wrote to the node since the last plugIn().
    QByteArray written();

private:
    FakeHidTree &m_tree;
    QString m_root;
    int m_number;
    UsbIds m_ids;
    QByteArray m_descriptor;
    int m_master = -1;
    QByteArray m_written;
};

} // namespace korvanet::test
