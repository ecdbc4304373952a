#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace korvanet {

// What the status frame of the main window and the player window show.
struct Status
{
    bool encoding = false;       // lblEncState: on air or idle
    int connections = 0;         // lblConnection
    bool recording = false;      // lblRecording in red
    QString lanAddress;          // lblLanAddr
    QString wanAddress;          // lblWanAddr
};

// The status as one value the controllers change and the windows show. Main thread.
class StatusBoard : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const Status &status() const { return m_status; }
    void update(const std::function<void(Status &)> &change)
    {
        change(m_status);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    Status m_status;
};

} // namespace korvanet
