#pragma once

#include "FakeHidTree.h"
#include "TestSupport.h"

#include "settings/SettingsStore.h"
#include "tuner/Tuner.h"

#include <QTemporaryDir>

#include <memory>

namespace korvanet::test {

// A program folder with setting.ini, a fake hidraw tree and a Tuner on both.
struct TunerBench
{
    TunerBench()
        : settings(home.path()), tree(root.path()),
          tuner(std::make_unique<Tuner>(settings, root.path()))
    {
    }

    void setVersion(const QString &version)
    {
        settings.WriteSetting(QStringLiteral("Device"), QStringLiteral("Version"), version);
    }
    void setPreset(const QString &key, const QString &frequency)
    {
        settings.WriteSetting(QStringLiteral("Preset"), key, frequency);
    }
    // Waits until the receiver's thread has answered every command given so far.
    bool settle() const
    {
        return waitUntil([this] { return tuner->device().pendingCommands() == 0; });
    }
    // Lets the pause after a search that found nothing run out.
    static void waitOutSearchPause()
    {
        waitUntil([] { return false; }, int(ReceiverWorker::SearchPause.count()) + 100);
    }

    QTemporaryDir home;
    QTemporaryDir root;
    SettingsStore settings;
    FakeHidTree tree;
    std::unique_ptr<Tuner> tuner;
};

} // namespace korvanet::test
