#include "cli/vornet/ConfigCommand.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/vornet/GatewayLink.h"
#include "cli/vornet/OutputFile.h"
#include "cli/vornet/Progress.h"
#include "cli/vornet/RestorePolicy.h"
#include "config/Backups.h"
#include "config/ConfigDump.h"
#include "config/ConfigFields.h"
#include "config/ConfigValues.h"
#include "config/FileTrust.h"
#include "config/RecordFile.h"
#include "core/pages/RecordRules.h"
#include "link/NetInterfaces.h"
#include "platform/Dispatcher.h"

namespace vornet {

namespace {

const char kConfigUsage[] = R"(Usage: vornet config get [PICK] [-o FILE|-o -|-o DIR] [--dump|--json]
       vornet config diff A [B] [PICK] [--json]
       vornet config set FIELD=VALUE... [PICK] [--yes] [--wait S]
       vornet config restore FILE|DIR [PICK] [--exact [--force]] [--yes] [--wait S]
       vornet config fields
       vornet reset [PICK] [--yes] [--wait S]
       vornet wan [PICK] [--json]
       vornet sessions [PICK] [--json]

PICK chooses the gateways among those that answer a discovery:
  --mac MAC  --ip A.B.C.D  --name NAME    the one gateway with that LAN MAC, address or name
  --all                                   every gateway that answered (at most 30)
  with none of them, the one gateway that answered (several answering is a usage error)

get      read the 508-byte record: raw to -o FILE (-o - for stdout), --dump the text dump,
         --json one member per field; with --all, -o names a folder that receives
         <MAC>.cfg (or <MAC>.txt) per gateway, and --json prints an array
diff     compare two records field by field: A and B are each a record file or a gateway
         (a MAC, an IPv4 address or name:NAME); with one operand B is the picked gateway, and
         with --all A may be a folder of <MAC>.cfg files as get --all writes them
set      change fields (names as `vornet config fields` lists them), checked with the rules
         of the configuration pages; shows the differences, asks (unless --yes), saves a
         backup, writes with CMD_SET_CONFIG, waits for the restart and reads the record back
restore  write a saved record the same way; the fields that identify a gateway (its MAC
         addresses, check word, user limit, reserved bytes, filler) are kept from the target
         unless --exact, so that one gateway's backup can seed another; FILE with --all
         also keeps each gateway's LAN address and mask, name and DHCP pool (--exact needs
         --force there); the record must pass the pages' rules, and the file and its folders
         must be this user's and writable by nobody else
reset    factory reset: saves a backup, asks (unless --yes), sends CMD_FACTORY_RESET, waits
wan      the WAN settings as the WAN IP Configuration dialog shows them
sessions the NAT session tables (TCP, then UDP) as the Sessions List dialog shows them
fields   list the record's fields: name, offset, size, kind

Options: --json, --rounds N (discovery requests, default 3), --interface NAME|ADDRESS (as
for discover), --wait S (restart wait before the
gateway is looked for again; default 20 after a write, 15 after a reset), --show-passwords
(passwords in the clear in --json and diff; masked otherwise), --quiet (no progress).
Backups: $XDG_STATE_HOME/vornet/backups/<MAC>/<UTC time>.cfg (default ~/.local/state), owner
only, the last 20 per gateway kept. Progress goes to stderr: a counter on a terminal, plain
lines otherwise.
Exit status: 0 done (diff: no difference), 1 no gateway answered or none matches, 2 bad usage
or unknown field, 3 setup socket not opened, 6 diff: the records differ, 7 a record file
unreadable, not 508 bytes or not writable, 8 no answer to the configuration read (or no
session table), 9 a value refused (nothing sent), 10 a write or reset not acknowledged, 11 the
gateway not back after its restart or its record read back differs, 12 not confirmed (nothing
sent), 13 the backup could not be saved (nothing sent). With several gateways, the first
failure's status; with --all the gateways that answer are acted on even when others do not.
(4 and 5 belong to users and discover.)
)";

struct Options {
  std::string mac, ip, name;
  bool all = false, json = false, dump = false, yes = false, exact = false, force = false;
  bool showPasswords = false, quiet = false;
  bool outSet = false;
  int rounds = 3;
  int waitSeconds = -1;
  std::string out;
  std::vector<std::string> operands;
  bool picks() const { return all || !mac.empty() || !ip.empty() || !name.empty(); }
};

int usage(const std::string& why) {
  std::fprintf(stderr, "vornet: %s (see vornet config --help)\n", why.c_str());
  return kExitUsage;
}

bool parseIp(const std::string& s, std::uint8_t out[4]) {
  in_addr a{};
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

// Returns -1 when parsed, else the exit status.
int parseOptions(int argc, char** argv, int first, Options& o) {
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--json") {
      o.json = true;
    } else if (a == "--dump") {
      o.dump = true;
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--yes" || a == "-y") {
      o.yes = true;
    } else if (a == "--exact") {
      o.exact = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--show-passwords") {
      o.showPasswords = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--mac" || a == "--ip" || a == "--name") {
      if (!value(v)) return usage(a + " needs a value");
      (a == "--mac" ? o.mac : a == "--ip" ? o.ip : o.name) = v;
    } else if (a == "-o" || a == "--output") {
      if (!value(o.out)) return usage(a + " needs a file");
      o.outSet = true;
    } else if (a == "--interface") {
      if (!value(v) || v.empty()) return usage("--interface needs a name or an address");
      setInterfaceChoice(v.c_str());
    } else if (a == "--rounds" || a == "--wait") {
      if (!value(v)) return usage(a + " needs a number");
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      const long lo = a == "--rounds" ? 1 : 0, hi = a == "--rounds" ? 100 : 600;
      if (v.empty() || *end || n < lo || n > hi)
        return usage(a + " takes " + std::to_string(lo) + " to " + std::to_string(hi));
      (a == "--rounds" ? o.rounds : o.waitSeconds) = static_cast<int>(n);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return usage("unknown option '" + a + "'");
    } else {
      o.operands.push_back(a);
    }
  }
  std::uint8_t scratch[6];
  if (!o.mac.empty() && !parseMac(o.mac, scratch)) return usage("bad MAC address '" + o.mac + "'");
  if (!o.ip.empty() && !parseIp(o.ip, scratch)) return usage("bad IP address '" + o.ip + "'");
  if (o.all && (!o.mac.empty() || !o.ip.empty() || !o.name.empty()))
    return usage("--all and --mac/--ip/--name exclude each other");
  return -1;
}

// A gateway named on the command line (diff operands and the PICK options alike).
struct Want {
  std::optional<std::array<std::uint8_t, 6>> mac;
  std::optional<std::array<std::uint8_t, 4>> ip;
  std::optional<std::string> name;
  bool matches(const device_info& d) const {
    if (mac && std::memcmp(d.protected_info.LAN_node_addr, mac->data(), 6) != 0) return false;
    if (ip && std::memcmp(d.lan_port.ip_addr, ip->data(), 4) != 0) return false;
    if (name && aliasText(d) != *name) return false;
    return true;
  }
};

Want wantFromOptions(const Options& o) {
  Want w;
  if (!o.mac.empty()) {
    w.mac.emplace();
    parseMac(o.mac, w.mac->data());
  }
  if (!o.ip.empty()) {
    w.ip.emplace();
    parseIp(o.ip, w.ip->data());
  }
  if (!o.name.empty()) w.name = o.name;
  return w;
}

// A diff operand that names a gateway: a MAC, a dotted address or name:NAME.
std::optional<Want> wantFromOperand(const std::string& s) {
  Want w;
  std::array<std::uint8_t, 6> mac{};
  std::array<std::uint8_t, 4> ip{};
  if (s.rfind("name:", 0) == 0) {
    w.name = s.substr(5);
  } else if (s.size() == 17 && parseMac(s, mac.data())) {
    w.mac = mac;
  } else if (parseIp(s, ip.data())) {
    w.ip = ip;
  } else {
    return std::nullopt;
  }
  return w;
}

struct Session {
  Options opt;
  GatewayLink link;
  bool opened = false;
  std::vector<device_info> found;
  bool discovered = false;

  int open() {
    if (opened) return kExitOk;
    if (!link.open()) {
      std::fprintf(stderr, "vornet: cannot open the setup socket (UDP port 777)\n");
      return kExitSocket;
    }
    opened = true;
    return kExitOk;
  }

  int ensureDiscovered() {
    if (int rc = open(); rc != kExitOk) return rc;
    if (!discovered) found = link.discover(opt.rounds);
    discovered = true;
    if (found.empty()) {
      std::fprintf(stderr, "vornet: no gateway answered\n");
      return kExitNoGateway;
    }
    return kExitOk;
  }

  int pickOne(const Want& w, device_info& out) {
    if (int rc = ensureDiscovered(); rc != kExitOk) return rc;
    for (const auto& d : found)
      if (w.matches(d)) {
        out = d;
        return kExitOk;
      }
    std::fprintf(stderr, "vornet: no such gateway\n");
    return kExitNoGateway;
  }

  // The gateways that the PICK options choose.
  int pick(std::vector<device_info>& out) {
    if (int rc = ensureDiscovered(); rc != kExitOk) return rc;
    if (opt.all) {
      out = found;
      return kExitOk;
    }
    if (!opt.picks()) {
      if (found.size() > 1)
        return usage(std::to_string(found.size()) +
                     " gateways answered: pick one with --mac, --ip or --name, or all with --all");
      out = found;
      return kExitOk;
    }
    device_info d;
    if (int rc = pickOne(wantFromOptions(opt), d); rc != kExitOk) return rc;
    out = {d};
    return kExitOk;
  }

  // Reads the records of `gateways`; a gateway that does not answer is reported and fails the
  // whole step (status 7), the others' records still come back.
  int read(const std::vector<device_info>& gateways, std::vector<std::optional<Configuration>>& out,
           bool beforeWrite = false) {
    Progress progress("reading", static_cast<int>(gateways.size()), opt.quiet);
    out = link.readConfigs(gateways,
                           [&](int done, int, const device_info& g) { progress.step(done, g); });
    int rc = kExitOk;
    for (std::size_t i = 0; i < gateways.size(); ++i) {
      if (out[i]) continue;
      if (const std::string& c = link.readConflict(i); !c.empty())
        std::fprintf(stderr, "vornet: %s: %s: %s\n", gatewayLabel(gateways[i]).c_str(), c.c_str(),
                     beforeWrite ? "nothing was written" : "the record read is not trusted");
      else
        std::fprintf(stderr, "vornet: %s: No response! (no answer to the configuration read)\n",
                     gatewayLabel(gateways[i]).c_str());
      rc = kExitNoAnswer;
    }
    return rc;
  }

  // Reads the records of `gateways` before a change. With --all a gateway that does not
  // answer is reported and left out, and the others are still acted on: `gateways` (and the
  // indexes in `kept`) shrink to those that answered; the status says that some failed.
  int readAnswering(std::vector<device_info>& gateways,
                    std::vector<std::optional<Configuration>>& out,
                    std::vector<std::size_t>* kept = nullptr) {
    const int rc = read(gateways, out, true);
    std::vector<device_info> answered;
    std::vector<std::optional<Configuration>> records;
    if (kept) kept->clear();
    for (std::size_t i = 0; i < gateways.size(); ++i) {
      if (!out[i]) continue;
      answered.push_back(gateways[i]);
      records.push_back(out[i]);
      if (kept) kept->push_back(i);
    }
    if (opt.all || rc == kExitOk) {
      gateways = std::move(answered);
      out = std::move(records);
    }
    return rc;
  }
  // After readAnswering: whether the command stops here (nothing left to act on).
  bool stops(int rc, const std::vector<device_info>& gateways) const {
    return gateways.empty() || (rc != kExitOk && !opt.all);
  }
};

std::string masked(const ConfigField& f, const Configuration& c, const Options& o) {
  return formatConfigValue(f, c, o.showPasswords);
}

// "FIELD: OLD -> NEW" per differing field (terminal-safe), or a JSON array.
std::string diffText(const Configuration& a, const Configuration& b, const Options& o,
                     const std::string& indent) {
  std::string out;
  auto fields = differingFields(a, b);
  if (o.json) {
    out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const ConfigField& f = *fields[i];
      const bool number = f.kind == ConfigFieldKind::U8 || f.kind == ConfigFieldKind::U16;
      auto val = [&](const Configuration& c) {
        std::string v = masked(f, c, o);
        return number ? v : jsonQuote(v);
      };
      out += (i ? ",\n" : "\n") + indent + "  {\"field\": " + jsonQuote(f.name) +
             ", \"old\": " + val(a) + ", \"new\": " + val(b) + "}";
    }
    out += (fields.empty() ? "" : "\n" + indent) + "]";
    return out;
  }
  for (const ConfigField* f : fields)
    out += indent + f->name + ": " + terminalText(masked(*f, a, o)) + " -> " +
           terminalText(masked(*f, b, o)) + "\n";
  return out;
}

std::string gatewayJson(const device_info& d) {
  return "\"name\": " + jsonQuote(aliasText(d)) + ", \"ip\": \"" + ipText(d.lan_port.ip_addr) +
         "\", \"mac\": \"" + macText(d.protected_info.LAN_node_addr) + "\"";
}

int writeOut(const std::string& path, const Configuration& c, bool dump) {
  if (path == "-") {
    if (dump) {
      // The dump writes only to a private regular file; it is copied to stdout from there.
      char dir[] = "/tmp/vornet-dump-XXXXXX";
      if (!::mkdtemp(dir)) return kExitFile;
      std::string file = std::string(dir) + "/dump.txt";
      int r = DumpConfiguration(c, file.c_str());
      if (r == 1) {
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
          char buf[4096];
          std::size_t n;
          while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stdout);
          std::fclose(f);
        }
      }
      ::unlink(file.c_str());
      ::rmdir(dir);
      return r == 1 ? kExitOk : kExitFile;
    }
    return std::fwrite(&c, 1, sizeof c, stdout) == sizeof c && std::fflush(stdout) == 0 ? kExitOk
                                                                                        : kExitFile;
  }
  const bool ok = dump ? DumpConfiguration(c, path.c_str()) == 1 : writeRecordFile(path, c);
  if (!ok) {
    std::fprintf(stderr, "vornet: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return kExitFile;
  }
  return kExitOk;
}

int first(int rc, int next) { return rc != kExitOk ? rc : next; }

int cmdGet(Session& s) {
  const Options& o = s.opt;
  if (!o.operands.empty()) return usage("config get takes no operands");
  if (o.dump && o.json) return usage("--dump and --json exclude each other");
  if (!o.json && !o.outSet && !o.dump)
    return usage(
        "config get needs -o FILE (or -o - for the raw bytes on stdout), --dump or --json");
  if (o.all && !o.json && !o.outSet) return usage("config get --all --dump needs -o FOLDER");
  if (o.all && o.outSet && o.out == "-") return usage("config get --all needs -o FOLDER, not -");
  if (o.outSet && o.out != "-")
    if (auto why = outputRefusal(o.out, o.all)) {
      std::fprintf(stderr, "vornet: cannot write %s\n", why->c_str());
      return kExitFile;
    }
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  if (o.all && o.outSet && ::mkdir(o.out.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "vornet: cannot make %s: %s\n", o.out.c_str(), std::strerror(errno));
    return kExitFile;
  }
  std::vector<std::optional<Configuration>> records;
  int rc = s.read(gateways, records);
  if (o.json) {
    std::string text = o.all ? "[" : "";
    bool any = false;
    for (std::size_t i = 0; i < gateways.size(); ++i) {
      if (!records[i]) continue;
      if (o.all)
        text += std::string(any ? "," : "") + "\n  {" + gatewayJson(gateways[i]) +
                ", \"config\": " + configJson(*records[i], o.showPasswords, "  ") + "}";
      else
        text += configJson(*records[i], o.showPasswords, "");
      any = true;
    }
    if (o.all) text += any ? "\n]" : "]";
    if (!o.outSet || o.out == "-") {
      std::printf("%s\n", text.c_str());
    } else if (int fd = ::open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                               0600);
               fd >= 0) {
      // Owner only and never through a link: with --show-passwords it holds them in the clear.
      text += "\n";
      const bool ok = ::fchmod(fd, 0600) == 0 &&
                      ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (::close(fd) != 0 || !ok) rc = first(rc, kExitFile);
    } else {
      std::fprintf(stderr, "vornet: cannot write %s: %s\n", o.out.c_str(), std::strerror(errno));
      rc = first(rc, kExitFile);
    }
    return rc;
  }
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    if (!records[i]) continue;
    std::string path = !o.outSet ? "-" : o.out;
    if (o.all)
      path = o.out + "/" + backups::macFolder(gateways[i].protected_info.LAN_node_addr) +
             (o.dump ? ".txt" : ".cfg");
    rc = first(rc, writeOut(path, *records[i], o.dump));
  }
  return rc;
}

// One side of a diff: a file's record, or a gateway's.
struct Side {
  std::string label;
  Configuration record{};
};

// `trusted`: the record is to be written onto a gateway, so it must come from a file that no
// other user can have put there or replaced (config/FileTrust).
int loadFile(const std::string& path, Side& side, bool trusted = false) {
  std::string why;
  const RecordFileStatus st = trusted ? filetrust::readTrustedRecordFile(path, side.record, &why)
                                      : readRecordFile(path, side.record, &why);
  if (st != RecordFileStatus::Ok) {
    std::fprintf(stderr, "vornet: %s\n", why.c_str());
    return kExitFile;
  }
  side.label = path;
  return kExitOk;
}

int loadGateway(Session& s, const device_info& d, Side& side) {
  std::vector<std::optional<Configuration>> r;
  if (int rc = s.read({d}, r); rc != kExitOk) return rc;
  side.record = *r[0];
  side.label = gatewayLabel(d);
  return kExitOk;
}

int loadOperand(Session& s, const std::string& operand, Side& side) {
  struct stat st {};
  if (::stat(operand.c_str(), &st) == 0) return loadFile(operand, side);
  auto want = wantFromOperand(operand);
  if (!want) return loadFile(operand, side);  // reports the missing file
  device_info d;
  if (int rc = s.pickOne(*want, d); rc != kExitOk) return rc;
  return loadGateway(s, d, side);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string recordInFolder(const std::string& dir, const device_info& d) {
  return dir + "/" + backups::macFolder(d.protected_info.LAN_node_addr) + ".cfg";
}

int cmdDiff(Session& s) {
  const Options& o = s.opt;
  if (o.operands.empty() || o.operands.size() > 2) return usage("config diff takes A and B");
  std::vector<std::pair<Side, Side>> pairs;
  int readRc = kExitOk;
  if (o.operands.size() == 2) {
    if (o.picks()) return usage("config diff A B takes no --mac, --ip, --name or --all");
    Side a, b;
    if (int rc = loadOperand(s, o.operands[0], a); rc != kExitOk) return rc;
    if (int rc = loadOperand(s, o.operands[1], b); rc != kExitOk) return rc;
    pairs.push_back({a, b});
  } else {
    std::vector<device_info> gateways;
    if (int rc = s.pick(gateways); rc != kExitOk) return rc;
    const bool folder = isFolder(o.operands[0]);
    std::vector<Side> files;
    for (const auto& g : gateways) {
      Side f;
      if (int rc = loadFile(folder ? recordInFolder(o.operands[0], g) : o.operands[0], f);
          rc != kExitOk)
        return rc;
      files.push_back(f);
    }
    std::vector<std::optional<Configuration>> records;
    std::vector<std::size_t> kept;
    readRc = s.readAnswering(gateways, records, &kept);
    if (s.stops(readRc, gateways)) return readRc;
    for (std::size_t i = 0; i < gateways.size(); ++i)
      pairs.push_back({files[kept[i]], Side{gatewayLabel(gateways[i]), *records[i]}});
  }
  bool differ = false;
  std::string out = o.json ? "[" : "";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [a, b] = pairs[i];
    if (!differingFields(a.record, b.record).empty()) differ = true;
    if (o.json) {
      out += std::string(i ? "," : "") + "\n  {\"a\": " + jsonQuote(a.label) +
             ", \"b\": " + jsonQuote(b.label) +
             ", \"differences\": " + diffText(a.record, b.record, o, "  ") + "}";
    } else {
      // Headers name the two sides of each pair that differs.
      if ((pairs.size() > 1 || o.operands.size() == 1) &&
          !differingFields(a.record, b.record).empty())
        out += "--- " + terminalText(a.label) + "\n+++ " + b.label + "\n";
      out += diffText(a.record, b.record, o, "");
    }
  }
  if (o.json) out += "\n]\n";
  std::fputs(out.c_str(), stdout);
  return first(readRc, differ ? kExitDiffers : kExitOk);
}

bool confirm(const std::string& question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

int restartWait(const Options& o, int fallback) {
  return o.waitSeconds >= 0 ? o.waitSeconds : fallback;
}

// Backs up every gateway's current record; false (nothing sent) when one cannot be saved.
int backUp(const std::vector<device_info>& gateways,
           const std::vector<std::optional<Configuration>>& before,
           std::vector<std::string>& paths) {
  const std::string root = backups::backupRoot();
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    std::string why;
    auto path = backups::saveBackup(*before[i], root, &why);
    if (!path) {
      std::fprintf(stderr, "vornet: %s: cannot save the backup: %s; nothing sent\n",
                   gatewayLabel(gateways[i]).c_str(), why.c_str());
      return kExitBackup;
    }
    paths.push_back(*path);
  }
  return kExitOk;
}

std::vector<std::uint8_t> macOf(const device_info& d) {
  return {d.protected_info.LAN_node_addr, d.protected_info.LAN_node_addr + 6};
}

// Shows the differences, asks, backs up, writes, waits for the restarts and reads back.
int writeRecords(Session& s, const std::vector<device_info>& gateways,
                 const std::vector<std::optional<Configuration>>& before,
                 const std::vector<Configuration>& after) {
  const Options& o = s.opt;
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    std::string d = diffText(*before[i], after[i], Options{}, "  ");
    if (d.empty()) {
      std::printf("%s: nothing to change\n", gatewayLabel(gateways[i]).c_str());
      continue;
    }
    std::printf("%s:\n%s", gatewayLabel(gateways[i]).c_str(), d.c_str());
    todo.push_back(i);
  }
  std::fflush(stdout);
  if (todo.empty()) return kExitOk;
  if (!o.yes && !confirm("Write the changes to " + std::to_string(todo.size()) +
                         (todo.size() == 1 ? " gateway?" : " gateways?"))) {
    std::fprintf(stderr, "vornet: not confirmed: nothing sent\n");
    return kExitDeclined;
  }
  std::vector<device_info> targets;
  std::vector<std::optional<Configuration>> old;
  for (std::size_t i : todo) {
    targets.push_back(gateways[i]);
    old.push_back(before[i]);
  }
  std::vector<std::string> saved;
  if (int rc = backUp(targets, old, saved); rc != kExitOk) return rc;
  for (std::size_t k = 0; k < targets.size(); ++k)
    std::printf("%s: backup %s\n", gatewayLabel(targets[k]).c_str(), saved[k].c_str());
  std::fflush(stdout);

  int rc = kExitOk;
  std::vector<std::vector<std::uint8_t>> acked;
  std::vector<Configuration> sent;
  {
    Progress progress("writing", static_cast<int>(todo.size()), o.quiet);
    int done = 0;
    for (std::size_t i : todo) {
      if (!s.link.writeConfig(gateways[i], after[i])) {
        std::fprintf(stderr, "vornet: %s: the write was never acknowledged (3 sends)\n",
                     gatewayLabel(gateways[i]).c_str());
        rc = first(rc, kExitNotAcked);
        continue;
      }
      progress.step(++done, gateways[i]);
      acked.push_back(macOf(gateways[i]));
      sent.push_back(after[i]);
    }
  }
  if (acked.empty()) return rc;
  std::vector<device_info> back;
  {
    Progress progress("waiting for", static_cast<int>(acked.size()), o.quiet);
    back =
        s.link.waitForReturn(acked, restartWait(o, 20),
                             [&](int done, int, const device_info& g) { progress.step(done, g); });
  }
  if (back.size() < acked.size()) {
    std::fprintf(stderr, "vornet: %zu of %zu gateways did not come back after the restart\n",
                 acked.size() - back.size(), acked.size());
    rc = first(rc, kExitNotBack);
  }
  std::vector<std::optional<Configuration>> readBack;
  rc = first(rc, s.read(back, readBack) == kExitOk ? kExitOk : kExitNotBack);
  for (std::size_t k = 0; k < back.size(); ++k) {
    if (!readBack[k]) continue;
    const Configuration* expected = nullptr;
    for (std::size_t j = 0; j < acked.size(); ++j)
      if (std::memcmp(acked[j].data(), back[k].protected_info.LAN_node_addr, 6) == 0)
        expected = &sent[j];
    auto d = differingFields(*expected, *readBack[k]);
    if (!d.empty()) {
      std::fprintf(stderr, "vornet: %s: the record read back differs from the one written (%s%s)\n",
                   gatewayLabel(back[k]).c_str(), d[0]->name.c_str(), d.size() > 1 ? ", ..." : "");
      rc = first(rc, kExitNotBack);
      continue;
    }
    std::printf("%s: written and read back\n", gatewayLabel(back[k]).c_str());
  }
  return rc;
}

int cmdSet(Session& s) {
  const Options& o = s.opt;
  if (o.operands.empty()) return usage("config set needs FIELD=VALUE");
  struct Assignment {
    const ConfigField* field;
    std::string value;
  };
  std::vector<Assignment> assignments;
  for (const std::string& a : o.operands) {
    auto eq = a.find('=');
    if (eq == std::string::npos) return usage("'" + a + "' is not FIELD=VALUE");
    const ConfigField* f = findConfigField(a.substr(0, eq));
    if (!f) return usage("unknown field '" + a.substr(0, eq) + "' (see vornet config fields)");
    if (isCarriedField(*f)) {
      std::fprintf(stderr, "vornet: %s is carried: no page changes it; nothing sent\n",
                   f->name.c_str());
      return kExitRefused;
    }
    Configuration scratch{};
    if (auto why = parseConfigValue(*f, a.substr(eq + 1), scratch)) {
      // The pages' own words where a page reads the field from a text.
      std::string text = f->name + " " + *why;
      if (f->name == "PPPoE_idle_time") text = "Please input number 0 ~ 65535";
      if (f->name == "protected_info.WAN_node_addr") text = "Illegal Mac Address";
      std::fprintf(stderr, "vornet: %s; nothing sent\n", text.c_str());
      return kExitRefused;
    }
    assignments.push_back({f, a.substr(eq + 1)});
  }
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  std::vector<std::optional<Configuration>> before;
  const int readRc = s.readAnswering(gateways, before);
  if (s.stops(readRc, gateways)) return readRc;
  std::vector<Configuration> after;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    Configuration c = *before[i];
    for (const auto& a : assignments) parseConfigValue(*a.field, a.value, c);
    if (auto refusal = rules::checkRecordChange(*before[i], c)) {
      std::fprintf(stderr, "vornet: %s: %s (%s); nothing sent\n", gatewayLabel(gateways[i]).c_str(),
                   refusal->text.c_str(), refusal->caption.c_str());
      return kExitRefused;
    }
    after.push_back(c);
  }
  return first(readRc, writeRecords(s, gateways, before, after));
}

int cmdRestore(Session& s) {
  const Options& o = s.opt;
  if (o.operands.size() != 1) return usage("config restore takes one FILE (or FOLDER with --all)");
  const bool folder = isFolder(o.operands[0]);
  const RestoreMode mode{!folder && o.all, o.exact, o.force};
  if (auto why = restoreRefusal(mode)) {
    std::fprintf(stderr, "vornet: %s; nothing sent\n", why->c_str());
    return kExitUsage;
  }
  Side single;
  if (!folder)
    if (int rc = loadFile(o.operands[0], single, true); rc != kExitOk) return rc;
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  std::vector<Side> files;
  for (const auto& g : gateways) {
    Side f = single;
    if (folder)
      if (int rc = loadFile(recordInFolder(o.operands[0], g), f, true); rc != kExitOk) return rc;
    files.push_back(f);
  }
  std::vector<std::optional<Configuration>> before;
  std::vector<std::size_t> kept;
  const int readRc = s.readAnswering(gateways, before, &kept);
  if (s.stops(readRc, gateways)) return readRc;
  std::vector<Configuration> after;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    const Side& file = files[kept[i]];
    Configuration c = restoredRecord(file.record, *before[i], mode);
    // The whole record must pass every page's rules, as if the operator had typed it in.
    if (auto refusal = rules::checkRecord(c)) {
      std::fprintf(stderr, "vornet: %s: %s refused: %s: %s (%s); nothing sent\n",
                   gatewayLabel(gateways[i]).c_str(), file.label.c_str(),
                   refusal->field.empty() ? "record" : refusal->field.c_str(),
                   refusal->text.c_str(), refusal->caption.c_str());
      return kExitRefused;
    }
    after.push_back(c);
  }
  return first(readRc, writeRecords(s, gateways, before, after));
}

int cmdFields() {
  for (const ConfigField& f : configFields())
    std::printf("%-34s %3zu %3zu  %s%s\n", f.name.c_str(), f.offset, f.size,
                configFieldKindName(f.kind), isCarriedField(f) ? " (carried)" : "");
  return kExitOk;
}

bool wantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  return false;
}

}  // namespace

int configMain(int argc, char** argv) {
  if (argc < 2 || wantsHelp(argc, argv)) {
    std::fputs(kConfigUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  const std::string verb = argv[1];
  if (verb == "fields") return cmdFields();
  Session s;
  if (int rc = parseOptions(argc, argv, 2, s.opt); rc >= 0) return rc;
  plat::bindToCurrentThread();
  int rc;
  if (verb == "get")
    rc = cmdGet(s);
  else if (verb == "diff")
    rc = cmdDiff(s);
  else if (verb == "set")
    rc = cmdSet(s);
  else if (verb == "restore")
    rc = cmdRestore(s);
  else
    return usage("unknown config command '" + verb + "'");
  s.link.close();
  return rc;
}

int wanMain(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kConfigUsage, stdout);
    return kExitOk;
  }
  Session s;
  if (int rc = parseOptions(argc, argv, 1, s.opt); rc >= 0) return rc;
  if (!s.opt.operands.empty()) return usage("wan takes no operands");
  plat::bindToCurrentThread();
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  std::vector<std::optional<Configuration>> records;
  int rc = s.read(gateways, records);
  std::string out = s.opt.json ? "[" : "";
  bool any = false;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    if (!records[i]) continue;
    const Configuration& c = *records[i];
    // The mode as the WAN IP Configuration dialog decides it.
    const char* mode = testBit(c.wan_port.port_type, kPortTypeBitPppoe) ? "PPPoE"
                       : getU16(c.dhcp_opt.DHCP_client_enable) != 0     ? "dynamic"
                                                                        : "static";
    char adapter[18];
    const std::uint8_t* m = c.protected_info.WAN_node_addr;
    std::snprintf(adapter, sizeof adapter, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3],
                  m[4], m[5]);
    const std::string ip = ipText(c.wan_port.ip_addr), mask = ipText(c.wan_port.net_mask),
                      gw = ipText(c.DefaultGateWay), dns = ipText(c.DomainNameSrv),
                      dns2 = ipText(c.DomainNameSrv2);
    if (s.opt.json) {
      out += std::string(any ? "," : "") + "\n  {" + gatewayJson(gateways[i]) +
             ", \"adapter\": \"" + adapter + "\", \"mode\": \"" + mode + "\", \"wanIp\": \"" + ip +
             "\", \"wanMask\": \"" + mask + "\", \"gateway\": \"" + gw + "\", \"dns\": \"" + dns +
             "\", \"dns2\": \"" + dns2 + "\"}";
    } else {
      out += gatewayLabel(gateways[i]) + "\n  Adapter Address " + adapter + "\n  Mode " + mode +
             "\n  IP Address " + ip + "\n  SubNetmask " + mask + "\n  Gateway " + gw +
             "\n  DNS Primary " + dns + "\n  DNS Secondary " + dns2 + "\n";
    }
    any = true;
  }
  if (s.opt.json) out += any ? "\n]\n" : "]\n";
  std::fputs(out.c_str(), stdout);
  s.link.close();
  return rc;
}

int sessionsMain(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kConfigUsage, stdout);
    return kExitOk;
  }
  Session s;
  if (int rc = parseOptions(argc, argv, 1, s.opt); rc >= 0) return rc;
  if (!s.opt.operands.empty()) return usage("sessions takes no operands");
  plat::bindToCurrentThread();
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  int rc = kExitOk;
  std::string out = s.opt.json ? "[" : "";
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    std::vector<SessionRow> rows;
    std::string summary;
    if (!s.link.sessions(gateways[i], 1000, rows, summary)) {
      std::fprintf(stderr, "vornet: %s: no session table arrived\n",
                   gatewayLabel(gateways[i]).c_str());
      rc = first(rc, kExitNoAnswer);
      continue;
    }
    if (s.opt.json) {
      out += std::string(i ? "," : "") + "\n  {" + gatewayJson(gateways[i]) + ", \"sessions\": [";
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const SessionRow& r = rows[k];
        out += std::string(k ? ", " : "") + "{\"kind\": " + jsonQuote(r[0]) +
               ", \"client\": " + jsonQuote(r[1] + ":" + r[2]) + ", \"port\": " + r[3] +
               ", \"remote\": " + jsonQuote(r[4] + ":" + r[5]) + ", \"idle\": " + r[6] + "}";
      }
      out += "]}";
    } else {
      out += gatewayLabel(gateways[i]) + "\n";
      for (const SessionRow& r : rows) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-3s  %15s:%-5s  %-5s  %15s:%-5s  %s\n", r[0].c_str(),
                      r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str(), r[5].c_str(),
                      r[6].c_str());
        out += line;
      }
      out += "  " + summary + "\n";
    }
  }
  if (s.opt.json) out += "\n]\n";
  std::fputs(out.c_str(), stdout);
  s.link.close();
  return rc;
}

int resetMain(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kConfigUsage, stdout);
    return kExitOk;
  }
  Session s;
  if (int rc = parseOptions(argc, argv, 1, s.opt); rc >= 0) return rc;
  if (!s.opt.operands.empty()) return usage("reset takes no operands");
  plat::bindToCurrentThread();
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  // The record is read first so that the reset can be undone from its backup.
  std::vector<std::optional<Configuration>> before;
  const int readRc = s.readAnswering(gateways, before);
  if (s.stops(readRc, gateways)) return readRc;
  for (const auto& g : gateways) std::printf("%s\n", gatewayLabel(g).c_str());
  std::fflush(stdout);
  if (!s.opt.yes && !confirm("You will lose setting of this device.")) {
    std::fprintf(stderr, "vornet: not confirmed: nothing sent\n");
    return kExitDeclined;
  }
  std::vector<std::string> saved;
  if (int rc = backUp(gateways, before, saved); rc != kExitOk) return rc;
  int rc = readRc;
  std::vector<std::vector<std::uint8_t>> acked;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    std::printf("%s: backup %s\n", gatewayLabel(gateways[i]).c_str(), saved[i].c_str());
    if (!s.link.factoryReset(gateways[i])) {
      std::fprintf(stderr, "vornet: %s: the factory reset was never acknowledged\n",
                   gatewayLabel(gateways[i]).c_str());
      rc = first(rc, kExitNotAcked);
      continue;
    }
    acked.push_back(macOf(gateways[i]));
  }
  std::fflush(stdout);
  if (!acked.empty()) {
    Progress progress("waiting for", static_cast<int>(acked.size()), s.opt.quiet);
    auto back =
        s.link.waitForReturn(acked, restartWait(s.opt, 15),
                             [&](int done, int, const device_info& g) { progress.step(done, g); });
    if (back.size() < acked.size()) {
      std::fprintf(stderr, "vornet: %zu of %zu gateways did not come back after the reset\n",
                   acked.size() - back.size(), acked.size());
      rc = first(rc, kExitNotBack);
    }
  }
  s.link.close();
  return rc;
}

}  // namespace vornet
