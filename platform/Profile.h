#pragma once
// Profile strings (section/key/value) in an INI file: $XDG_CONFIG_HOME/vornet/win.ini, by
// default ~/.config/vornet/win.ini, standing in for the user's Windows profile.
#include <string>

namespace plat {

std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue);
bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value);
std::string profilePath();
void setProfilePath(const std::string& path);  // tests; empty restores the default

}  // namespace plat
