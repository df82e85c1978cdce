#pragma once
// Command ids of the main window and the texts that go with them: menu or button text, and the
// prompt string ("status-bar text\ntool-tip").
#include <string>

namespace cmd {

constexpr unsigned ViewReport = 32772;
constexpr unsigned FindDevice = 32774;
constexpr unsigned Configure = 32775;
constexpr unsigned WanIp = 32776;
constexpr unsigned UpgradeFirmware = 32777;
constexpr unsigned Exit = 32778;
constexpr unsigned FactoryReset = 32779;
constexpr unsigned UserList = 32791;
constexpr unsigned SessionList = 32797;
constexpr unsigned SaveToFile = 32800;
constexpr unsigned Ping = 32804;
constexpr unsigned ReadFromFile = 32808;
constexpr unsigned ToolBar = 59392;
constexpr unsigned StatusBar = 59393;
constexpr unsigned ViewSmallIcon = 59408;
constexpr unsigned ViewLargeIcon = 59409;
constexpr unsigned ViewList = 59410;
constexpr unsigned About = 57664;

// The eight buttons that follow the device list's state (Find Device first).
constexpr unsigned kDeviceButtons[] = {FindDevice,   Configure, WanIp,       UpgradeFirmware,
                                       FactoryReset, UserList,  SessionList, SaveToFile};

// The prompt string of a command ("status text\ntool-tip"), empty when it has none.
std::string promptString(unsigned id);
// The part before the line break: what the status bar shows for the command.
std::string statusPrompt(unsigned id);
// The part after it: the tool-tip.
std::string toolTip(unsigned id);

}  // namespace cmd
