#pragma once
// vornet's one options module: every verb's options, their parsing (getopt_long: --opt=value,
// --opt value, --, permuted operands), strict numbers, the one-line usage errors, and the help
// texts in help2man's shape (a Usage line, option lines starting with two spaces and a dash,
// an "Exit status:" section).
#include <cstdio>
#include <string>
#include <vector>

namespace vornet {

// The options a verb may take; each verb lists its own.
enum class Opt {
  Mac,
  Ip,
  Name,
  All,
  Json,
  Rounds,
  Interface,
  Wait,
  Yes,
  Exact,
  ShowPasswords,
  Quiet,
  Output,
  Dump,
  Check,
  Force,
};

struct CommandLine {
  std::string mac, ip, name;
  bool all = false, json = false, dump = false, yes = false, exact = false, force = false;
  bool showPasswords = false, quiet = false, check = false;
  bool outSet = false;
  int rounds = 3;
  int waitSeconds = -1;  // -1: the verb's default
  std::string out;
  std::string interface;
  std::vector<std::string> operands;
  bool picks() const { return all || !mac.empty() || !ip.empty() || !name.empty(); }
};

struct Verb {
  const char* name;      // "discover", "config get"
  const char* operands;  // after the options in the Usage line, e.g. "FIELD=VALUE..."
  const char* summary;   // one line, for vornet --help
  const char* details;   // the help's paragraphs
  std::vector<Opt> options;
};

// Every verb, in the order vornet --help lists them.
const std::vector<Verb>& verbs();
// The verb called `name` ("users", "config get"), or null.
const Verb* findVerb(const std::string& name);

// Parses argv[1..argc) (argv[0] is the verb's last word) into `out`. Returns -1 when parsed,
// else the exit status (the one-line usage error already printed; --help printed: 0).
int parseCommandLine(const Verb& verb, int argc, char** argv, CommandLine& out);

// "vornet: WHY (see vornet VERB --help)" on stderr; returns the usage status.
int usageError(const std::string& verb, const std::string& why);

void printVerbHelp(const Verb& verb, std::FILE* to);
void printMainHelp(std::FILE* to);

// A whole decimal number in [lo, hi], nothing before or after it.
bool parseNumber(const std::string& text, long lo, long hi, long* out);

}  // namespace vornet
