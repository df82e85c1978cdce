#pragma once
// Starting an external program by name, as the ping command does.
#include <string>
#include <utility>
#include <vector>

namespace plat {

// Results as the product maps them.
constexpr unsigned EXEC_OUT_OF_RESOURCES = 0;
constexpr unsigned EXEC_FILE_NOT_FOUND = 2;
constexpr unsigned EXEC_PATH_NOT_FOUND = 3;
constexpr unsigned EXEC_BAD_FORMAT = 11;
constexpr unsigned EXEC_STARTED = 33;  // any value above 31 means started

// Starts the first word of `commandLine` (the rest are its arguments), looked up in the
// program's own folder first and then along PATH; a name with a '/' is taken as a path. Does
// not wait for the program.
unsigned winExec(const std::string& commandLine);

// As above, with the program's environment changed: each pair sets a variable, or removes it
// when its value is empty. The caller's own environment is left as it is.
using EnvChanges = std::vector<std::pair<std::string, std::string>>;
unsigned winExec(const std::string& commandLine, const EnvChanges& env);

// The folder of the running program.
std::string programFolder();

}  // namespace plat
