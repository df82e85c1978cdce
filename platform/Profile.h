#pragma once
// Profile strings (section/key/value) in an INI file: $XDG_CONFIG_HOME/vornet/win.ini, by
// default ~/.config/vornet/win.ini, standing in for the user's Windows profile.
#include <string>

namespace plat {

std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue);
// False when the file cannot be written, or when a name or the value holds a line break (or
// the key is empty or holds '='), which would corrupt the file.
bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value);
std::string profilePath();
void setProfilePath(const std::string& path);  // tests; empty restores the default

}  // namespace plat
