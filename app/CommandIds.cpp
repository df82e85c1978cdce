/*
 * Each command has one text holding both its status-bar prompt and its tool-tip, and the two
 * public splitters cut it at the first line break. Both go through the same table lookup, so an id
 * without an entry gives an empty string, not an error.
 */
#include "app/CommandIds.h"

namespace cmd {
namespace {

struct Prompt {
  unsigned id;
  const char* text;
};

constexpr Prompt kPrompts[] = {
    {FindDevice, "Find All Devices\nFind"},
    {Configure, "Configure the Specified Device\nConfigure"},
    {WanIp, "Wan IP Configuration\nWan IP"},
    {UpgradeFirmware, "Upgrade the Firware\nUpgrade"},
    {Exit, "Exit Application\nExit"},
    {FactoryReset, "Factory Reset\nFactory Reset"},
    {UserList, "User List\nUser List"},
    {SessionList, "Session List\nSession List"},
    {SaveToFile, "Save Configure To File\nSave To File"},
    {Ping, "Ping\nPing"},
    {ReadFromFile, "Read Configure from File\nRead from File"},
};

}  // namespace

std::string promptString(unsigned id) {
  for (const Prompt& p : kPrompts)
    if (p.id == id) return p.text;
  return {};
}

std::string statusPrompt(unsigned id) {
  std::string s = promptString(id);
  return s.substr(0, s.find('\n'));
}

std::string toolTip(unsigned id) {
  std::string s = promptString(id);
  size_t nl = s.find('\n');
  // npos + 1 wraps to 0, so without this test a text with no line break would come back whole as
  // its own tool-tip.
  return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

}  // namespace cmd
