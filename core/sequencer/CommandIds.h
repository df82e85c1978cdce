#pragma once
// Command ids of the main window and the one table of what goes with them: menu text, context
// menu text, prompt string ("status-bar text\ntool-tip") and toolbar picture. The frame and the
// view both build their menus from it. No Qt, so that the sequencer can use the ids.
#include <span>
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
// Our own: the device list's context menu only, never the frame's menus or toolbar.
constexpr unsigned BackUpConfig = 32810;
constexpr unsigned RestoreConfig = 32811;
constexpr unsigned ToolBar = 59392;
constexpr unsigned StatusBar = 59393;
constexpr unsigned ViewSmallIcon = 59408;
constexpr unsigned ViewLargeIcon = 59409;
constexpr unsigned ViewList = 59410;
constexpr unsigned About = 57664;

// The eight buttons that follow the device list's state (Find Device first).
constexpr unsigned kDeviceButtons[] = {FindDevice,   Configure, WanIp,       UpgradeFirmware,
                                       FactoryReset, UserList,  SessionList, SaveToFile};

// The toolbar pictures (painted in app/Icons.cpp).
enum class Picture { None, Magnifier, Gear, CircularArrow, Globe, Door };

struct Command {
  unsigned id;
  const char* menuText;     // null: no menu offers it
  const char* contextText;  // null: not on the device list's context menu
  const char* prompt;       // null: no prompt string
  Picture picture;
};

// Every command of the frame and the view, in id order.
std::span<const Command> commands();
// The entry of a command id, null for an unknown id.
const Command* command(unsigned id);
// The menu and context-menu texts of a command, empty when it has none.
std::string menuText(unsigned id);
std::string contextText(unsigned id);

// The prompt string of a command ("status text\ntool-tip"), empty when it has none.
std::string promptString(unsigned id);
// The part before the line break: what the status bar shows for the command.
std::string statusPrompt(unsigned id);
// The part after it: the tool-tip.
std::string toolTip(unsigned id);

}  // namespace cmd
