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
// that ends is started again), the tuned station becomes the stream title, and the
// relay's state is there for the main window and the listen page. The settings are
// read once, at start.
class RelayController : public QObject
{
    Q_OBJECT
public:
    RelayController(const SettingsReader &settings, EncodingRun &run, const Tuner &tuner, QObject *parent = nullptr);
    ~RelayController() override;

    // The relay and the run it needs, when one is set.
    void start();
    bool isOn() const { return m_relay != nullptr; }
    // "オフ", "接続中", "中継中", or "再試行中: " and the reason.
    QString stateText() const;

    // How soon a run that ended is started again.
    static constexpr int RestartMs = 30000;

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
};

} // namespace korvanet
