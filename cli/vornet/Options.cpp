/*
 * Holds the command line's grammar as tables of options, commands and exit statuses, and derives
 * both the help texts and the parser from them. A caller looks up a command with findVerb and
 * hands it to parseCommandLine, which offers getopt_long only that command's options and fills a
 * CommandLine. The parser returns -1 when the command should run and an exit status when help was
 * printed or the usage was wrong. A new option therefore needs its table row, a place in a
 * command's list and a case in the parser.
 */
#include "cli/vornet/Options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/vornet/ConfigCommand.h"
#include "cli/vornet/Json.h"

namespace vornet {

namespace {

// One row serves the help and the parser: a null value makes the option a plain flag in both, and
// any other text is the placeholder shown after the equals sign.
struct OptInfo {
  Opt id;
  const char* name;
  char shortName;     // 0: long only
  const char* value;  // null: takes no value
  const char* help;
};

const OptInfo kOptions[] = {
    {Opt::Mac, "mac", 0, "MAC", "the gateway with this LAN MAC address (00:50:BA:00:00:01)"},
    {Opt::Ip, "ip", 0, "A.B.C.D", "the gateway with this LAN address"},
    {Opt::Name, "name", 0, "NAME", "the gateway with exactly this name"},
    {Opt::All, "all", 0, nullptr, "every gateway that answered (at most 30)"},
    {Opt::Json, "json", 0, nullptr,
     "print one JSON document (see docs/vornet.md), failures included"},
    {Opt::Rounds, "rounds", 0, "N",
     "discovery requests to send, 200 ms apart (1 to 100, default 3)"},
    {Opt::Interface, "interface", 0, "NAME|ADDRESS",
     "send through this interface only (eth1, or one of its addresses)"},
    {Opt::Wait, "wait", 0, "S",
     "seconds of restart wait before the gateway is looked for again (0 to 600; default 20 "
     "after a write, 15 after a reset)"},
    {Opt::Yes, "yes", 'y', nullptr, "do not ask for confirmation"},
    {Opt::Exact, "exact", 0, nullptr, "restore the identity fields too (MACs, check word, ...)"},
    {Opt::Force, "force", 0, nullptr,
     "with --exact and --all: write one file's record onto every gateway as it is"},
    {Opt::ShowPasswords, "show-passwords", 0, nullptr,
     "passwords in the clear in --json and differences (masked otherwise)"},
    {Opt::Quiet, "quiet", 'q', nullptr, "no progress on stderr"},
    {Opt::Output, "output", 'o', "FILE",
     "write the raw record to FILE (- for stdout; a folder with --all)"},
    {Opt::Dump, "dump", 0, nullptr, "the record as the text dump"},
    {Opt::Check, "check", 0, nullptr, "print the differences and send nothing (a dry run)"},
};

// Rows are found by id, so their order in the table is free. An id without a row falls back to the
// first row, which would show and parse it as --mac; keep a row for each id in use.
const OptInfo& info(Opt id) {
  for (const OptInfo& o : kOptions)
    if (o.id == id) return o;
  return kOptions[0];
}

// These two groups are shared by the commands that work on gateways. printVerbHelp takes the
// presence of --mac as the sign that a command picks gateways, so the pick options belong
// together.
const std::vector<Opt> kPick = {Opt::Mac, Opt::Ip, Opt::Name, Opt::All};
const std::vector<Opt> kFind = {Opt::Rounds, Opt::Interface};

// The parts are joined in the order given, which is also the order of the options in the help.
// Duplicates are not removed.
std::vector<Opt> join(std::initializer_list<std::vector<Opt>> parts) {
  std::vector<Opt> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const char kPickText[] =
    "With none of --mac, --ip, --name and --all, the one gateway that answered is taken; "
    "several answering is a usage error (status 2): no command guesses between gateways. "
    "With --mac the request goes out at once, without waiting for a discovery.";

// Commands appear in the main help in the order they are added here. An option outside a command's
// list is rejected as unrecognized, even if another command knows it.
std::vector<Verb> buildVerbs() {
  std::vector<Verb> v;
  v.push_back({"discover", "", "list the gateways that answer a discovery",
               "Broadcasts discovery requests and lists the gateways that answer (name, IP "
               "address, LAN MAC, firmware version); at most 30 are kept.",
               join({{Opt::Json, Opt::Quiet}, kFind})});
  v.push_back({"users", "", "list a gateway's LAN users",
               "Pages the picked gateways' LAN users (one gateway after the other with --all), "
               "with each gateway's lease clock.",
               join({kPick, {Opt::Json}, kFind})});
  // A two-word command is one name with a single space, so findVerb has to be given "config get"
  // as a whole.
  v.push_back(
      {"config get", "", "read records",
       "Reads the 508-byte record: raw to -o FILE (-o - for stdout), --dump the text "
       "dump, --json one member per field. With --all, -o names a folder that receives "
       "<MAC>.cfg (or <MAC>.txt) per gateway.",
       join({kPick, {Opt::Output, Opt::Dump, Opt::Json, Opt::ShowPasswords, Opt::Quiet}, kFind})});
  v.push_back({"config diff", "A [B]", "compare two records field by field",
               "Compares two records field by field: A and B are each a record file or a gateway "
               "(a MAC, an IPv4 address or name:NAME); with one operand B is the picked "
               "gateway, and with --all A may be a folder of <MAC>.cfg files.",
               join({kPick, {Opt::Json, Opt::ShowPasswords, Opt::Quiet}, kFind})});
  v.push_back({"config set", "FIELD=VALUE...", "change fields",
               "Changes fields (names as vornet config fields lists them), checked with the "
               "rules of the configuration pages; shows the differences, asks (unless --yes), "
               "saves a backup, writes, waits for the restart and reads the record back. "
               "FIELD=@FILE takes the value from FILE's first line and FIELD=@- from standard "
               "input, so that a password never appears in the process list. Texts are UTF-8 "
               "and stored as Windows-1252; a character it cannot hold is refused.",
               join({kPick,
                     {Opt::Check, Opt::Yes, Opt::Wait, Opt::Json, Opt::ShowPasswords, Opt::Quiet},
                     kFind})});
  v.push_back({"config restore", "FILE|FOLDER", "write a saved record",
               "Writes a saved record the same way as set; the fields that identify a gateway "
               "(MAC addresses, check word, user limit, reserved bytes, filler) are kept from "
               "the target unless --exact. FILE with --all also keeps each gateway's LAN "
               "address and mask, name and DHCP pool (--exact needs --force there); the record "
               "must pass the pages' rules, and the file and its folders must be this user's "
               "and writable by nobody else.",
               join({kPick,
                     {Opt::Exact, Opt::Force, Opt::Check, Opt::Yes, Opt::Wait, Opt::Json,
                      Opt::ShowPasswords, Opt::Quiet},
                     kFind})});
  // This command has neither the pick nor the discovery options, so its help leaves out the
  // paragraph on picking a gateway.
  v.push_back({"config fields",
               "",
               "list the record's fields",
               "Lists the record's fields: name, offset, size, kind, carried or not.",
               {Opt::Json, Opt::Quiet}});
  v.push_back({"reset", "", "restore a gateway's factory settings",
               "Factory reset: reads and backs up the record, asks (unless --yes), sends the "
               "reset, waits for the gateway and reads its record back.",
               join({kPick, {Opt::Yes, Opt::Wait, Opt::Json, Opt::Quiet}, kFind})});
  v.push_back({"wan", "", "show the WAN settings",
               "The WAN settings as the WAN IP Configuration dialog shows them.",
               join({kPick, {Opt::Json, Opt::Quiet}, kFind})});
  v.push_back({"sessions", "", "list the NAT sessions",
               "The NAT session tables (TCP, then UDP) as the Sessions List dialog shows them; "
               "the tables that arrive within 1 s.",
               join({kPick, {Opt::Json, Opt::Quiet}, kFind})});
  v.push_back({"upgrade", "IMAGE", "upgrade a gateway's firmware",
               "Upgrades the firmware as the Upgrade Firmware dialog does (see vornet upgrade "
               "--help).",
               join({kPick, {Opt::Json, Opt::Quiet}, kFind})});
  return v;
}

struct Status {
  int code;
  const char* text;
};

// Both kinds of help print this table, so a status added for one command shows up in the help of
// all.
const Status kStatuses[] = {
    {kExitOk, "done; diff: no difference"},
    {kExitNoGateway, "no gateway answered, or none matches --mac/--ip/--name"},
    {kExitUsage,
     "bad usage: unknown option or field, missing operand, several gateways and no pick"},
    {kExitSocket, "the setup socket (UDP port 777) could not be opened"},
    {kExitIncomplete, "users: the user list is incomplete"},
    {kExitCouldNotSend, "no request could be sent (no IPv4 interface up, every send failed)"},
    {kExitDiffers, "diff: the records differ"},
    {kExitFile, "a record file unreadable, not 508 bytes, or an output not writable"},
    {kExitNoAnswer, "no answer to the configuration read, or no session table"},
    {kExitRefused, "a value refused: nothing sent"},
    {kExitNotAcked, "a write or reset never acknowledged"},
    {kExitNotBack, "not back after the restart, or the record read back differs"},
    {kExitDeclined, "not confirmed at the prompt: nothing sent"},
    {kExitBackup, "the backup could not be saved: nothing sent"},
    {14, "upgrade: the gateway never asked for the image"},
    {15, "upgrade: the gateway reported an error"},
    {16, "upgrade: the TFTP transfer broke off"},
};

void printStatuses(std::FILE* to) {
  std::fputs("\nExit status:\n", to);
  for (const Status& s : kStatuses) std::fprintf(to, "  %-3d %s\n", s.code, s.text);
  std::fputs("  With several gateways, the first failure's status.\n", to);
}

// The text wrapped to 78 columns with `indent` spaces.
void printWrapped(std::FILE* to, const std::string& text, std::size_t indent) {
  // col is the width used on the current line, with 0 meaning that nothing has been printed yet;
  // that is what makes the first word take the indent without a line break before it.
  std::size_t col = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Words end at single spaces, and the text is expected to hold no line breaks, as these would
    // not reset col.
    std::size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    const std::string word = text.substr(i, j - i);
    if (col == 0) {
      std::fprintf(to, "%*s%s", static_cast<int>(indent), "", word.c_str());
      col = indent + word.size();
    } else if (col + 1 + word.size() > 78) {
      std::fprintf(to, "\n%*s%s", static_cast<int>(indent), "", word.c_str());
      col = indent + word.size();
    } else {
      std::fprintf(to, " %s", word.c_str());
      col += 1 + word.size();
    }
    i = j + 1;
  }
  // Empty text prints nothing at all, not even a blank line.
  if (col) std::fputc('\n', to);
}

// Help starts at column 26. A left part of up to 24 characters leaves at least two spaces before
// it; a longer one, such as "  --interface=NAME|ADDRESS" with 26, takes a line of its own with all
// its help underneath.
void printOption(std::FILE* to, const std::string& left, const std::string& help) {
  if (left.size() <= 24) {
    std::fprintf(to, "%-26s", left.c_str());
    std::string rest;
    // First line beside the option, the rest wrapped under it.
    std::size_t cut = help.size();
    if (help.size() > 52) {
      // The first line holds at most 52 characters, which with the 26 before them makes the same
      // 78 columns as printWrapped. The cut falls on the last space that fits, and that space is
      // dropped.
      cut = help.rfind(' ', 52);
      // With no space to cut at, the whole help stays on the first line.
      if (cut == std::string::npos) cut = help.size();
    }
    std::fprintf(to, "%s\n", help.substr(0, cut).c_str());
    if (cut < help.size()) printWrapped(to, help.substr(cut + 1), 26);
  } else {
    std::fprintf(to, "%s\n", left.c_str());
    printWrapped(to, help, 26);
  }
}

}  // namespace

// The table is built on first use and not changed afterwards, so the pointers that findVerb
// returns stay valid for the rest of the run.
const std::vector<Verb>& verbs() {
  static const std::vector<Verb> v = buildVerbs();
  return v;
}

// The match is exact, with no abbreviations; null means there is no such command.
const Verb* findVerb(const std::string& name) {
  for (const Verb& v : verbs())
    if (name == v.name) return &v;
  return nullptr;
}

// Only digits pass, so signs, spaces and an empty text are refused, while leading zeros are
// allowed: "007" is 7. The limits lo and hi are both included, and *out is left alone on failure.
bool parseNumber(const std::string& text, long lo, long hi, long* out) {
  // Nine digits give 999999999 at most, which fits even a 32-bit long, so strtol cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (n < lo || n > hi) return false;
  *out = n;
  return true;
}

// The error is recorded with note() and not fail(), because the line on stderr is different: it
// adds the command and a pointer to its help, while the document gets the bare reason. The status
// is returned so that callers can pass it straight on.
int usageError(const std::string& verb, const std::string& why) {
  report().note(kExitUsage, why);
  std::fprintf(stderr, "vornet: %s: %s (see vornet %s --help)\n", verb.c_str(), why.c_str(),
               verb.c_str());
  return kExitUsage;
}

void printVerbHelp(const Verb& verb, std::FILE* to) {
  // The space before the operands is printed only when there are some, so a command without
  // operands gets no trailing blank.
  std::fprintf(to, "Usage: vornet %s [OPTION]...%s%s\n", verb.name, *verb.operands ? " " : "",
               verb.operands);
  printWrapped(to, verb.details, 0);
  bool pick = false;
  for (Opt o : verb.options) pick = pick || o == Opt::Mac;
  if (pick) printWrapped(to, kPickText, 0);
  std::fputs("\nOptions:\n", to);
  for (Opt id : verb.options) {
    const OptInfo& o = info(id);
    // The left part is assembled as in "  -o, --output=FILE"; the short form and the value appear
    // only if the row has them.
    std::string left = "  ";
    if (o.shortName) left += std::string("-") + o.shortName + ", ";
    left += std::string("--") + o.name;
    if (o.value) left += std::string("=") + o.value;
    printOption(to, left, o.help);
  }
  // --help is in no command's list, so it is added by hand here, just as the parser adds it.
  printOption(to, "  -h, --help", "print this help and exit");
  printStatuses(to);
}

void printMainHelp(std::FILE* to) {
  std::fputs(
      "Usage: vornet COMMAND [OPTION]... [OPERAND]...\n"
      "  or:  vornet help [COMMAND]\n"
      "  or:  vornet --version\n"
      "Finds the gateways on the LAN and reads, changes, resets and upgrades them, through\n"
      "the same library and rules as setup.\n\nCommands:\n",
      to);
  for (const Verb& v : verbs()) std::fprintf(to, "  %-16s%s\n", v.name, v.summary);
  std::fputs("\nOptions:\n", to);
  printOption(to, "  -h, --help", "print this help and exit");
  printOption(to, "  --version", "print the version and exit");
  std::fputs(
      "\nEvery command takes --help (vornet help COMMAND prints the same). Options take their\n"
      "value as --opt=value or --opt value; -- ends the options. Names and texts are printed\n"
      "as UTF-8 (the record holds Windows-1252); in a table, control characters are written\n"
      "as \\xNN so that a name cannot drive the terminal.\n",
      to);
  printStatuses(to);
}

// Expects a fresh CommandLine: flags are only ever switched on and operands are appended. When a
// status other than -1 comes back, out may be partly filled. Scanning starts at argv[1], as usual
// for getopt. An option given twice keeps its last value.
int parseCommandLine(const Verb& verb, int argc, char** argv, CommandLine& out) {
  std::vector<option> longs;
  std::string shorts = ":h";  // ':' first: a missing value is reported, not taken as unknown
  // Long options return 256 plus their id, which lies above every character code, so they cannot
  // collide with a short letter or with getopt's own ':' and '?'.
  constexpr int kBase = 256;
  for (Opt id : verb.options) {
    const OptInfo& o = info(id);
    // With a null flag pointer getopt_long returns the last member as its result, so an option
    // whose id is 5 comes back as 261.
    longs.push_back(
        {o.name, o.value ? required_argument : no_argument, nullptr, kBase + static_cast<int>(id)});
    if (o.shortName) {
      shorts += o.shortName;
      if (o.value) shorts += ':';
    }
  }
  longs.push_back({"help", no_argument, nullptr, 'h'});
  // getopt_long finds the end of the table by this row of zeros, so it must stay last.
  longs.push_back({nullptr, 0, nullptr, 0});

  // Brings both spellings to one id, so that -y and --yes reach the same case: long codes by
  // subtraction, letters by a search through this command's options. -1 means neither fits.
  auto idOf = [&](int c) -> int {
    if (c >= kBase) return c - kBase;
    for (Opt id : verb.options)
      if (info(id).shortName == c) return static_cast<int>(id);
    return -1;
  };
  const std::string name = verb.name;
  // Silences getopt's own messages, since usageError prints them in this program's form and
  // records them.
  opterr = 0;
  optind = 0;  // glibc: a full re-initialisation, as main() may parse more than once in tests
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &index);
    if (c == -1) break;
    // The argument getopt has just passed, used only to word the errors below.
    const std::string given = argv[optind - 1] ? argv[optind - 1] : "";
    // Help ends the parsing at once, so whatever follows it is not checked; a mistake before it
    // has already been reported.
    if (c == 'h') {
      printVerbHelp(verb, stdout);
      return kExitOk;
    }
    if (c == ':') {
      // optopt holds the code of the option that lacks its value, in long or short form. Going
      // through idOf names it by its long form, so a bare -o is reported as --output.
      const int id = idOf(optopt);
      const std::string opt = id >= 0 ? std::string("--") + info(static_cast<Opt>(id)).name : given;
      return usageError(name, "option '" + opt + "' requires an argument");
    }
    if (c == '?') {
      // An unknown letter is found in optopt. For an unknown long option optopt is 0 and the
      // argument itself is named, cut at the equals sign: --foo=3 is reported as --foo.
      const std::string opt = optopt ? std::string("-") + static_cast<char>(optopt) : given;
      return usageError(name, "unrecognized option '" + opt.substr(0, opt.find('=')) + "'");
    }
    const int id = idOf(c);
    if (id < 0) return usageError(name, "unrecognized option '" + given + "'");
    // Flags have a null optarg, which must not be turned into a std::string directly.
    const std::string value = optarg ? optarg : "";
    const std::string label = std::string("--") + info(static_cast<Opt>(id)).name;
    long n = 0;
    switch (static_cast<Opt>(id)) {
      case Opt::Mac:
        out.mac = value;
        break;
      case Opt::Ip:
        out.ip = value;
        break;
      case Opt::Name:
        out.name = value;
        break;
      case Opt::All:
        out.all = true;
        break;
      case Opt::Json:
        out.json = true;
        break;
      case Opt::Rounds:
        if (!parseNumber(value, 1, 100, &n))
          return usageError(name, label + " takes a whole number 1 to 100, not '" + value + "'");
        out.rounds = static_cast<int>(n);
        break;
      case Opt::Wait:
        // Zero is allowed here, unlike for --rounds: it means looking for the gateway without a
        // silence first.
        if (!parseNumber(value, 0, 600, &n))
          return usageError(name, label + " takes a whole number 0 to 600, not '" + value + "'");
        out.waitSeconds = static_cast<int>(n);
        break;
      case Opt::Interface:
        // Refused here because an empty value could not be told from the option not being given.
        if (value.empty()) return usageError(name, "--interface needs a name or an address");
        out.interface = value;
        break;
      case Opt::Yes:
        out.yes = true;
        break;
      case Opt::Exact:
        out.exact = true;
        break;
      case Opt::Force:
        out.force = true;
        break;
      case Opt::ShowPasswords:
        out.showPasswords = true;
        break;
      case Opt::Quiet:
        out.quiet = true;
        break;
      case Opt::Output:
        out.out = value;
        // Kept beside the value so that later code can tell whether -o was given without looking
        // at its text.
        out.outSet = true;
        break;
      case Opt::Dump:
        out.dump = true;
        break;
      case Opt::Check:
        out.check = true;
        break;
    }
  }
  // By default glibc moves operands behind the options while it scans, so "A --json B" leaves A
  // and B here, in their order. Everything after -- ends up here too.
  for (int i = optind; i < argc; ++i) out.operands.push_back(argv[i]);
  // Checked once all options are in, so their order on the command line does not matter. Only
  // --all is exclusive here; --mac, --ip and --name given together pass this test.
  if (out.all && (!out.mac.empty() || !out.ip.empty() || !out.name.empty()))
    return usageError(name, "--all and --mac/--ip/--name exclude each other");
  // -1 stands apart from kExitOk, which already means that help was printed and nothing is left to
  // do.
  return -1;
}

}  // namespace vornet
