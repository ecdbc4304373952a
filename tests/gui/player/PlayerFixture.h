#pragma once

#include "CoreFixture.h"
#include "TestSupport.h"

#include "app/Core.h"
#include "gui/player/PlayerWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvanet::test {

// A player window on a core of its own, in a program folder of its own.
class PlayerFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ScriptedUi ui;
    Clock clock;
    CaptureOpener openCapture; // the real one when empty
    std::unique_ptr<Core> core;
    std::unique_ptr<PlayerWindow> window;

    SettingsStore store() const { return SettingsStore(dir.path()); }

    void SetUp() override
    {
        // Nothing in these tests may reach the router.
        store().WriteSetting("UPnP", "Active", "0");
        store().WriteSetting("Program", "Started", "1");
        store().WriteSetting("Auth", "Pass", "secret");
        store().WriteSetting("Device", "Version", "2");
    }

    void TearDown() override
    {
        // As the program ends: the core shuts down (the stream port with it) before the
        // window goes, so a player still opening its stream is let go.
        if (core)
            core->shutdown();
        window.reset();
        core.reset();
    }

    void makeWindow()
    {
        CoreOptions options;
        options.programFolder = dir.path();
        options.sysroot = dir.path(); // no receiver: its reports are dropped
        options.openCapture = openCapture;
        core = std::make_unique<Core>(options, ui, clock);
        window = std::make_unique<PlayerWindow>(core->playerWindowParts());
    }

    static quint16 freePort() { return unusedPort(); }

    // Web and streaming ports of this test's own, stored before the window loads.
    void useOwnPorts()
    {
        const quint16 web = freePort();
        quint16 streaming = freePort();
        if (streaming == web)
            ++streaming;
        store().WriteSetting("WebServer", "Port", QString::number(web));
        store().WriteSetting("Streaming", "Port", QString::number(streaming));
    }
};

} // namespace korvanet::test
