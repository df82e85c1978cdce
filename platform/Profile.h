#pragma once
// Profile strings (section/key/value) in an INI file: $XDG_CONFIG_HOME/vornet/win.ini, by
// default ~/.config/vornet/win.ini, standing in for the user's Windows profile.
//
// Only a regular file of at most kProfileMaxBytes is read or replaced: anything else in its
// place (a FIFO, a device, a file far larger than any profile this program writes) reads as
// an empty profile and is left alone by the writers.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace plat {

inline constexpr std::size_t kProfileMaxBytes = 1u << 20;  // 1 MiB

using ProfileValues = std::vector<std::pair<std::string, std::string>>;

std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue);
// Every key of the section with its value, in file order, from one read of the file.
ProfileValues getProfileSection(const std::string& section);
// False when the file cannot be written, or when a name or the value holds a line break (or
// the key is empty or holds '='), which would corrupt the file.
bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value);
// Several keys of one section with one read and one write of the file; nothing is written
// when one of them is refused.
bool writeProfileStrings(const std::string& section, const ProfileValues& values);
// Profile names are not case-sensitive.
bool sameProfileName(const std::string& a, const std::string& b);
std::string profilePath();
void setProfilePath(const std::string& path);  // tests; empty restores the default

}  // namespace plat
