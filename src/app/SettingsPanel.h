#pragma once

#include "tuner/PresetTable.h"
#include "tuner/ReceiverModel.h"

#include <QObject>
#include <QStringList>

#include <array>

namespace korvanet {

// The state of the main window's settings panel: the texts of its boxes, the
// items of its lists, its check boxes and whether the apply button is enabled.
// The window shows this state and reports the user's edits back to it.
class SettingsPanel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct Check
    {
        bool checked = false;
        bool enabled = true;
    };

    // "ラジオ名の選択"
    ReceiverModel model = ReceiverModel::Shark; // Combo2
    // "オーディオデバイスの選択"
    QStringList audioDevices;    // Combo1 items
    QString audioDevice;         // Combo1 text
    // "音質の設定"
    QStringList qualities;       // Combo3 items
    QString quality;             // Combo3 text
    // "サーバー設定"
    QStringList freePorts;       // items of Combo4 and Combo5
    QString webPort;             // Combo4
    QString streamingPort;       // Combo5
    QString user;                // txtUser
    QString pass;                // txtPass; empty while a stored hash stands for it
    bool passwordStored = false; // a hash is stored and the box was not edited
    bool upnp = true;            // Check1
    QString maxConnection;       // Combo6
    // "タイマー録音時の電源操作"
    Check denySleep;
    Check wakeUp;
    Check sleep;
    // "録音ファイルの保存場所"
    QString location;            // txtLoc
    // "ラジオ周波数のプリセット"
    std::array<QString, PresetCount> presets; // Text1(0 … 15)

    // The apply button: enabled by an edit, never while an apply waits for an answer.
    bool applyEnabled() const { return m_applyEnabled && !m_applyWaiting; }
    void setApplyEnabled(bool enabled);
    // An apply has asked a question and goes on with the answer.
    bool applyWaiting() const { return m_applyWaiting; }
    void setApplyWaiting(bool waiting);

    // Tells the views that the state was changed by the program.
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    bool m_applyEnabled = false;
    bool m_applyWaiting = false;
};

} // namespace korvanet
