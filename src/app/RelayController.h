#pragma once

#include "settings/Settings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace korvanet {

class EncodingRun;
class IcecastRelay;
class Tuner;

// While [Relay] URL is set: the live stream goes to an Icecast server as well. The
// encoding run is started and kept up (nobody listening does not stop it; a run
// that ends, however it ends, is started again after `RestartMs`, and again after
// each failed start), the tuned station becomes the stream title, and the relay's
// state is there for the main window and the listen page. The settings are read
// once, at start. Main thread.
class RelayController : public QObject
{
    Q_OBJECT
public:
    RelayController(const SettingsReader &settings, EncodingRun &run, const Tuner &tuner, QObject *parent = nullptr);
    ~RelayController() override;

    // The relay and the run it needs, when one is set.
    void start();
    // The program ends: no run is started again from now on.
    void stop();
    bool isOn() const { return m_relay != nullptr; }
    // "オフ", "待機中" (no audio to send), "接続中", "中継中", "応答なし" (the server
    // has taken nothing for a while), or "再試行中: " and the reason.
    QString stateText() const;
    // The sender, while a relay is set.
    const IcecastRelay *icecastRelay() const { return m_relay.get(); }

    // How soon a run that ended is started again: 10 s of the 30 s in which it is
    // back on air are left for the capture device's open and the server's answer.
    static constexpr int RestartMs = 20000;
    // Test seam: the pause before a restart.
    void setRestartInterval(int ms) { m_restart.setInterval(ms); }

Q_SIGNALS:
    void stateChanged();

private:
    void startRun();
    void onStationTuned();

    const SettingsReader m_settings;
    EncodingRun &m_run;
    const Tuner &m_tuner;
    std::unique_ptr<IcecastRelay> m_relay;
    QString m_title; // the stream title sent last
    QTimer m_restart;
    bool m_stopped = false;
};

} // namespace korvanet
