/*
 * Keeps the texts and pictures of the window's commands in one constant table and answers look-ups
 * by id. The text functions find their row through command() and turn both an unknown id and a
 * null column into an empty string, so their callers need no null checks. statusPrompt() and
 * toolTip() cut their halves out of what promptString() returns.
 */
#include "core/sequencer/CommandIds.h"

namespace cmd {
namespace {

// command() returns the first row whose id matches, so an id must appear only once; the scan does
// not depend on the rows being sorted.
constexpr Command kCommands[] = {
    {ViewReport, "Report", nullptr, nullptr, Picture::None},
    {FindDevice, "Find Device", nullptr, "Find All Devices\nFind", Picture::Magnifier},
    {Configure, "Configure", "Configure", "Configure the Specified Device\nConfigure",
     Picture::Gear},
    {WanIp, nullptr, "WAN IP", "Wan IP Configuration\nWan IP", Picture::Globe},
    {UpgradeFirmware, "Upgrade Firmware", "Upgrade Firmware", "Upgrade the Firware\nUpgrade",
     Picture::None},
    {Exit, "Exit(&X)", nullptr, "Exit Application\nExit", Picture::Door},
    {FactoryReset, "Factory Reset", "Factory Reset", "Factory Reset\nFactory Reset",
     Picture::CircularArrow},
    {UserList, nullptr, "User List", "User List\nUser List", Picture::None},
    {SessionList, nullptr, "Session List", "Session List\nSession List", Picture::None},
    {SaveToFile, nullptr, "Save Configure To File", "Save Configure To File\nSave To File",
     Picture::None},
    {Ping, nullptr, "Ping", "Ping\nPing", Picture::None},
    {ReadFromFile, nullptr, "Read Configure from File", "Read Configure from File\nRead from File",
     Picture::None},
    {BackUpConfig, nullptr, "Back Up Configuration…",
     "Save the Device's Configuration Record to a File\nBack Up", Picture::None},
    {RestoreConfig, nullptr, "Restore Configuration…",
     "Write a Saved Configuration Record to the Device\nRestore", Picture::None},
    {About, "About GX-410 Configuration(&I)...", nullptr, nullptr, Picture::None},
    {ToolBar, "Tool Bar(&T)", nullptr, nullptr, Picture::None},
    {StatusBar, "Status Bar(&S)", nullptr, nullptr, Picture::None},
    {ViewSmallIcon, "Small Icon", nullptr, nullptr, Picture::None},
    {ViewLargeIcon, "Large Icon", nullptr, nullptr, Picture::None},
    {ViewList, "List", nullptr, nullptr, Picture::None},
};

// A std::string must not be built from a null pointer, and many rows hold one.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* command(unsigned id) {
  for (const Command& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

std::string menuText(unsigned id) {
  const Command* c = command(id);
  return c ? text(c->menuText) : std::string();
}

std::string contextText(unsigned id) {
  const Command* c = command(id);
  return c ? text(c->contextText) : std::string();
}

std::string promptString(unsigned id) {
  const Command* c = command(id);
  return c ? text(c->prompt) : std::string();
}

std::string statusPrompt(unsigned id) {
  std::string s = promptString(id);
  // Without a line break find() gives npos, and substr() then keeps the whole string.
  return s.substr(0, s.find('\n'));
}

std::string toolTip(unsigned id) {
  std::string s = promptString(id);
  size_t nl = s.find('\n');
  // npos has to be tested first: npos + 1 wraps to 0 and would return the whole prompt. In
  // FindDevice's prompt the break is at index 16, so the tip starts at 17.
  return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

}  // namespace cmd
