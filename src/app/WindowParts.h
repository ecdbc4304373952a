#pragma once

namespace korvanet {

class AddressStatus;
class Clock;
class EncodingRun;
class PowerController;
class RecordingScheduler;
class RelayController;
class SettingsApply;
class SettingsReader;
class StationNames;
class StatusBoard;
class Tuner;
class Ui;
class WebServer;
class WindowRequests;
class WindowSettings;

// What the main window shows and what its menus, buttons and settings panel reach;
// the owner object hands it out and outlives the window.
struct MainWindowParts
{
    WindowRequests &program;
    SettingsApply &settingsPanel;
    EncodingRun &run;               // the start and stop buttons
    PowerController &power;         // the sleep command, its countdown, the account dialog
    AddressStatus &addresses;       // the address renewal
    const RelayController &relay;
    const StatusBoard &status;
    WindowSettings &windowSettings; // the window's position
    StationNames &stationNames;     // the station names dialog
    Ui &ui;
};

// What the player window shows and what its buttons reach.
struct PlayerWindowParts
{
    WindowRequests &program;
    const SettingsReader &settings;
    Tuner &tuner;                   // read, and cleared when the window loads or the radio goes off
    EncodingRun &run;               // the stop on radio off, the next recording's title
    RecordingScheduler &scheduler;  // the manual recording
    SettingsApply &settingsPanel;   // an apply a preset or a page waits for
    PowerController &power;         // the sleep button
    const WebServer &web;
    const StatusBoard &status;
    const StationNames &stationNames;
    WindowSettings &windowSettings; // the window's position, hiding and muting
    const Clock &clock;
    Ui &ui;
};

} // namespace korvanet
