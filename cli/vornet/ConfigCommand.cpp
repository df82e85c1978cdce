/*
 * Runs the commands that read, compare, change, restore and reset gateway configuration records,
 * and those that show WAN settings and session tables. Each entry point parses its options into a
 * Session, which opens the link and discovers gateways at the first need, picks the gateways the
 * options name and reads their records. cmdSet and cmdRestore build a whole new record per gateway
 * and pass old and new, matched by index, to writeRecords, which sends nothing before the backups
 * are saved. Statuses travel as return values, and first() keeps the earliest failure while work
 * on the other gateways goes on. g_verb and report() are shared by the whole process, so
 * parseOptions has to run before the other steps.
 */
#include "cli/vornet/ConfigCommand.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/vornet/GatewayFanOut.h"
#include "cli/vornet/GatewayLink.h"
#include "cli/vornet/Json.h"
#include "cli/vornet/Options.h"
#include "cli/vornet/OutputFile.h"
#include "cli/vornet/Progress.h"
#include "cli/vornet/RestorePolicy.h"
#include "config/Backups.h"
#include "config/ConfigDump.h"
#include "config/ConfigFields.h"
#include "config/ConfigValues.h"
#include "config/FileTrust.h"
#include "config/RecordFile.h"
#include "core/exchange/ExchangeTiming.h"
#include "core/pages/RecordRules.h"
#include "link/NetInterfaces.h"
#include "platform/Dispatcher.h"

namespace vornet {

namespace {

using Options = CommandLine;

// How long the session tables may take to arrive, as the Sessions List dialog waits.
constexpr int kSessionWaitMs = 1000;
// A child reading one record (at most 9 requests 200 ms apart) is stopped after this.
constexpr int kFanOutReadLimitMs = 30000;

// The verb being run, for the usage errors' "see vornet VERB --help".
std::string g_verb = "config";

// Depends on g_verb, which parseOptions sets before it can reject anything, so that the hint names
// the verb being run.
int usage(const std::string& why) { return usageError(g_verb, why); }

bool parseIp(const std::string& s, std::uint8_t out[4]) {
  in_addr a{};
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

// The verb's options; -1 when parsed and valid, else the exit status.
int parseOptions(const char* verbName, int argc, char** argv, Options& o) {
  g_verb = verbName;
  // The name must be one that findVerb knows, since the result is dereferenced on the next line.
  // configMain checks its verb beforehand and the other entry points pass fixed names.
  const Verb* verb = findVerb(verbName);
  // Any status of 0 or more ends the command, so 0 also means stop here with success; only a
  // negative value lets the parsing go on to the checks below.
  if (int rc = parseCommandLine(*verb, argc, argv, o); rc >= 0) return rc;
  report().json = o.json;
  if (!o.interface.empty()) setInterfaceChoice(o.interface.c_str());
  // Only tells whether the text parses; the bytes are thrown away. wantFromOptions parses the same
  // text again without looking at the result, so these checks must stay ahead of it. Six bytes
  // hold a MAC and also the four of an address.
  std::uint8_t scratch[6];
  if (!o.mac.empty() && !parseMac(o.mac, scratch)) return usage("bad MAC address '" + o.mac + "'");
  if (!o.ip.empty() && !parseIp(o.ip, scratch)) return usage("bad IP address '" + o.ip + "'");
  return -1;
}

// A gateway named on the command line (diff operands and the PICK options alike).
struct Want {
  // An empty member means that the user did not ask about that property.
  std::optional<std::array<std::uint8_t, 6>> mac;
  std::optional<std::array<std::uint8_t, 4>> ip;
  std::optional<std::string> name;
  // Every member that is set must hold, so an address together with a name finds only a gateway
  // that has both. A Want with nothing set matches any gateway. The name must be equal in full,
  // case included.
  bool matches(const device_info& d) const {
    if (mac && std::memcmp(d.protected_info.LAN_node_addr, mac->data(), 6) != 0) return false;
    if (ip && std::memcmp(d.lan_port.ip_addr, ip->data(), 4) != 0) return false;
    if (name && aliasText(d) != *name) return false;
    return true;
  }
};

// Ignores what the parsers return because parseOptions has already refused bad text. An option
// that was not given stays unset and so does not narrow the match.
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
    // The length test admits only text as long as six pairs of digits with five separators, 6 * 2
    // + 5 = 17 characters.
    w.mac = mac;
  } else if (parseIp(s, ip.data())) {
    w.ip = ip;
  } else {
    // No form of gateway name fits; loadOperand then takes the text for a file path.
    return std::nullopt;
  }
  return w;
}

// A device_info begins with the record's first 84 bytes.
constexpr std::size_t kDeviceInfoRecordBytes = 84;

// The state that the steps of one command share. Steps call open and ensureDiscovered whenever
// they need them, and both do their work only once it is needed and not yet done. The entry points
// close the link when the command's work is over.
struct Session {
  Options opt;
  GatewayLink link;
  bool opened = false;
  std::vector<device_info> found;
  // Kept apart from found because a discovery may find nothing: an empty list alone would not tell
  // whether one has been run.
  bool discovered = false;
  // Records read while a gateway given by its MAC alone was picked without a discovery; the
  // next read of that gateway takes it instead of asking again.
  std::vector<Configuration> prefetched;

  // Does nothing once the socket is open, so a step need not know whether an earlier one opened
  // it. The flag is set only on success, so a call after a failure tries again.
  int open() {
    if (opened) return kExitOk;
    if (!link.open())
      return report().fail(kExitSocket, "cannot open the setup socket (UDP port 777)");
    opened = true;
    return kExitOk;
  }

  // Runs at most one discovery per command, however many steps ask for it. The check for an empty
  // list is made on each call, so a repeated call fails with the same status instead of going on
  // without gateways.
  int ensureDiscovered() {
    if (int rc = open(); rc != kExitOk) return rc;
    if (!discovered) found = link.discover(opt.rounds);
    discovered = true;
    if (found.empty()) return report().fail(kExitNoGateway, "no gateway answered");
    return kExitOk;
  }

  // A gateway named by its LAN MAC alone needs no discovery: the addressed read goes out at
  // once and the record names the gateway's address and name. Only when it stays unanswered
  // does a discovery tell "no such gateway" from "no answer".
  bool readAtOnce(const std::array<std::uint8_t, 6>& mac, device_info& out) {
    if (open() != kExitOk) return false;
    // Only the MAC is filled in before the read; everything else stays zero until the record's
    // first bytes replace it.
    device_info d{};
    std::memcpy(d.protected_info.LAN_node_addr, mac.data(), 6);
    auto r = link.readConfigs({d}, nullptr);
    if (!r[0]) return false;
    static_assert(sizeof(device_info) >= kDeviceInfoRecordBytes);
    // Makes d as good as a discovered entry for labels and later matching, since these 84 bytes
    // have the same layout in both types. The static_assert keeps the copy within d.
    std::memcpy(&d, &*r[0], kDeviceInfoRecordBytes);
    prefetched.push_back(*r[0]);
    out = d;
    return true;
  }

  // The quick read is used for a MAC alone: an address or name given with it has to be checked
  // against a discovered entry, and after a discovery the list is already at hand. Otherwise the
  // first match in found wins, so two gateways with the same name give the earlier one.
  int pickOne(const Want& w, device_info& out) {
    if (w.mac && !w.ip && !w.name && !discovered && readAtOnce(*w.mac, out)) return kExitOk;
    if (int rc = ensureDiscovered(); rc != kExitOk) return rc;
    for (const auto& d : found)
      if (w.matches(d)) {
        out = d;
        return kExitOk;
      }
    return report().fail(kExitNoGateway, "no such gateway");
  }

  // The gateways that the PICK options choose.
  int pick(std::vector<device_info>& out) {
    // With --all the narrowing options are not looked at here; the whole discovered list is taken
    // further down.
    if (!opt.all && opt.picks()) {
      device_info d;
      if (int rc = pickOne(wantFromOptions(opt), d); rc != kExitOk) return rc;
      out = {d};
      return kExitOk;
    }
    if (int rc = ensureDiscovered(); rc != kExitOk) return rc;
    if (opt.all) {
      out = found;
      return kExitOk;
    }
    // Without a choice a lone gateway is taken as the one meant. With several the command stops,
    // so that a change never lands on a gateway the user did not name.
    if (found.size() > 1)
      return usage(std::to_string(found.size()) +
                   " gateways answered: pick one with --mac, --ip or --name, or all with --all");
    out = found;
    return kExitOk;
  }

  // Every gateway's record at once (GatewayFanOut), each read as GatewayLink::readConfigs reads
  // one: asked one after the other, each read would add its wait for a second answer. An empty
  // record where none came; `why` holds the conflict that stopped a read.
  void readEachAtOnce(const std::vector<device_info>& ask,
                      std::vector<std::optional<Configuration>>& got,
                      std::vector<std::string>& why) {
    // One string per gateway, at the same index as in ask. It carries either a record or a
    // conflict text back from the parallel reads.
    std::vector<std::string> results;
    forEachGatewayAtOnce(
        ask,
        [&](const device_info& g, std::string& result) {
          GatewayLink own;
          if (!own.open()) return kExitSocket;
          const auto r = own.readConfigs({g}, nullptr);
          // The first letter says what follows: R for the raw bytes of a record, C for the text of
          // a conflict. With neither, the string stays empty and the gateway counts as one that
          // did not answer.
          if (r[0])
            result =
                "R" + std::string(reinterpret_cast<const char*>(&*r[0]), sizeof(Configuration));
          else if (!own.readConflict(0).empty())
            result = "C" + own.readConflict(0);
          own.close();
          return kExitOk;
        },
        kExitNoAnswer, kFanOutReadLimitMs, &results);
    got.assign(ask.size(), std::nullopt);
    why.assign(ask.size(), std::string());
    // The parallel reads are over by now, so the progress is counted from their results; a gateway
    // without a record adds no step.
    Progress progress("reading", static_cast<int>(ask.size()), opt.quiet);
    int done = 0;
    for (std::size_t k = 0; k < ask.size(); ++k) {
      const std::string& r = results[k];
      // Only the tag plus a whole record is accepted, so a result cut short is handled like no
      // answer instead of filling part of a record. The bytes are copied out because a string's
      // data need not be aligned for Configuration.
      if (r.size() == 1 + sizeof(Configuration) && r[0] == 'R') {
        Configuration c;
        std::memcpy(&c, r.data() + 1, sizeof c);
        got[k] = c;
        progress.step(++done, ask[k]);
      } else if (!r.empty() && r[0] == 'C') {
        why[k] = r.substr(1);
      }
    }
  }

  // Reads the records of `gateways`; a gateway that does not answer is reported and fails the
  // whole step (status 8), the others' records still come back.
  int read(const std::vector<device_info>& gateways, std::vector<std::optional<Configuration>>& out,
           bool beforeWrite = false) {
    out.assign(gateways.size(), std::nullopt);
    std::vector<std::string> conflicts(gateways.size());
    std::vector<device_info> ask;
    // Leads from a position in ask back to the one in gateways. For gateways A, B and C with B
    // prefetched, ask is {A, C} and where is {0, 2}, so the answer for ask[1] goes to out[2].
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < gateways.size(); ++i) {
      bool had = false;
      for (auto it = prefetched.begin(); it != prefetched.end(); ++it)
        if (std::memcmp(it->protected_info.LAN_node_addr, gateways[i].protected_info.LAN_node_addr,
                        6) == 0) {
          out[i] = *it;
          // A prefetched record is used once only: the read-back after a write must ask the
          // gateway again and not find the old record here. The erase invalidates the iterator, so
          // the loop has to end at once.
          prefetched.erase(it);
          had = true;
          break;
        }
      if (!had) {
        ask.push_back(gateways[i]);
        where.push_back(i);
      }
    }
    // A single gateway is read over the link that is already open; the parallel way is taken only
    // for two or more. readConflict counts by position in ask, hence the 0 below.
    if (ask.size() == 1) {
      Progress progress("reading", 1, opt.quiet);
      auto got = link.readConfigs(
          ask, [&](int done, int, const device_info& g) { progress.step(done, g); });
      out[where[0]] = got[0];
      conflicts[where[0]] = link.readConflict(0);
    } else if (!ask.empty()) {
      std::vector<std::optional<Configuration>> got;
      std::vector<std::string> why;
      readEachAtOnce(ask, got, why);
      for (std::size_t k = 0; k < ask.size(); ++k) {
        out[where[k]] = got[k];
        conflicts[where[k]] = why[k];
      }
    }
    // Goes through all the gateways before returning, so each one without a record gets a report
    // of its own. A result of kExitOk therefore means that every element of out holds a value,
    // which callers rely on when they dereference it.
    int rc = kExitOk;
    for (std::size_t i = 0; i < gateways.size(); ++i) {
      if (out[i]) continue;
      if (!conflicts[i].empty())
        report().fail(kExitNoAnswer,
                      conflicts[i] + (beforeWrite ? ": nothing was written"
                                                  : ": the record read is not trusted"),
                      &gateways[i]);
      else
        report().fail(kExitNoAnswer, "No response! (no answer to the configuration read)",
                      &gateways[i]);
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
    // The three lists grow together, so one index means the same gateway in each. If B of A, B and
    // C is silent, kept becomes {0, 2}, and C, now at index 1, is still found at 2 in a list made
    // before the read.
    for (std::size_t i = 0; i < gateways.size(); ++i) {
      if (!out[i]) continue;
      answered.push_back(gateways[i]);
      records.push_back(out[i]);
      if (kept) kept->push_back(i);
    }
    // Without --all a failed read leaves gateways and out as they were, gaps included, although
    // kept has been rebuilt. Callers must therefore ask stops() before they dereference a record.
    if (opt.all || rc == kExitOk) {
      gateways = std::move(answered);
      out = std::move(records);
    }
    return rc;
  }
  // After readAnswering: whether the command stops here (nothing left to act on).
  bool stops(int rc, const std::vector<device_info>& gateways) const {
    // With --all the command goes on as long as one gateway answered, and the caller carries rc to
    // the final status. Without it a failed read ends the command.
    return gateways.empty() || (rc != kExitOk && !opt.all);
  }
};

// The text output gets its values through here, so showPasswords decides in one place whether a
// secret is shown. The JSON output passes the same flag to its own functions.
std::string masked(const ConfigField& f, const Configuration& c, const Options& o) {
  return formatConfigValue(f, c, o.showPasswords);
}

// "FIELD: OLD -> NEW" per differing field (terminal-safe).
std::string diffText(const Configuration& a, const Configuration& b, const Options& o,
                     const std::string& indent) {
  std::string out;
  // The fields are compared by their real values and masked only for printing, so a changed
  // password still gets its line when neither value is shown.
  for (const ConfigField* f : differingFields(a, b))
    out += indent + f->name + ": " + terminalText(masked(*f, a, o)) + " -> " +
           terminalText(masked(*f, b, o)) + "\n";
  return out;
}

// Writes one record as text or as raw bytes, to a file or, for the path -, to standard output.
int writeOut(const std::string& path, const Configuration& c, bool dump) {
  if (path == "-") {
    if (dump) {
      // The dump writes only to a private regular file; it is copied to stdout from there.
      char dir[] = "/tmp/vornet-dump-XXXXXX";
      // mkdtemp replaces the Xs in place, which is why dir is a writable array, and makes a folder
      // that only the owner can enter. The dump file inside it is thus out of other users' reach
      // while it exists.
      if (!::mkdtemp(dir)) return kExitFile;
      std::string file = std::string(dir) + "/dump.txt";
      // DumpConfiguration returns 1 for success, not 0, so its result must be compared and cannot
      // be passed on as an exit status.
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
    // fwrite may only fill the stream's buffer; the flush brings a full disk or a closed pipe to
    // light while the status can still tell of it.
    return std::fwrite(&c, 1, sizeof c, stdout) == sizeof c && std::fflush(stdout) == 0 ? kExitOk
                                                                                        : kExitFile;
  }
  const bool ok = dump ? DumpConfiguration(c, path.c_str()) == 1 : writeRecordFile(path, c);
  if (!ok) {
    return report().fail(kExitFile, "cannot write " + path + ": " + std::strerror(errno));
  }
  return kExitOk;
}

// Keeps the earliest failure: first(kExitNotAcked, kExitNotBack) is kExitNotAcked, and
// first(kExitOk, kExitNotBack) is kExitNotBack. Both arguments are evaluated before the call, so
// work passed as next is done even when rc already holds a failure; the loops below depend on
// that.
int first(int rc, int next) { return rc != kExitOk ? rc : next; }

// Refuses bad option pairs and an unusable output path before a gateway is asked. Records that
// arrive are written even if other gateways stay silent, and the status then tells of the silence.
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
    if (auto why = outputRefusal(o.out, o.all))
      return report().fail(kExitFile, "cannot write " + *why);
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  // Made only once the gateways are known, so a failed pick leaves no empty folder. An existing
  // folder is used again, and a new one is open to the owner only.
  if (o.all && o.outSet && ::mkdir(o.out.c_str(), 0700) != 0 && errno != EEXIST) {
    return report().fail(kExitFile, "cannot make " + o.out + ": " + std::strerror(errno));
  }
  std::vector<std::optional<Configuration>> records;
  // The status is kept and not returned yet, so that the records that did come are still put out.
  int rc = s.read(gateways, records);
  if (o.json) {
    for (std::size_t i = 0; i < gateways.size(); ++i)
      if (records[i])
        report().entry(gateways[i])["record"] = recordJson(*records[i], o.showPasswords);
    // Without a file the entries simply stay in the report; only a named file needs the text taken
    // out and written here.
    if (!o.outSet || o.out == "-") return rc;
    std::string text = report().take() + "\n";
    // The mode given to open counts only for a file it creates. The fchmod below narrows one that
    // already existed, and the && lets nothing be written unless that worked.
    if (int fd = ::open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        fd >= 0) {
      // Owner only and never through a link: with --show-passwords it holds them in the clear.
      const bool ok = ::fchmod(fd, 0600) == 0 &&
                      ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      // close stands first in the condition so that the descriptor is closed even after a failed
      // write. Its own failure counts too, since a write error may show up only then.
      if (::close(fd) != 0 || !ok) rc = first(rc, kExitFile);
    } else {
      rc = first(rc,
                 report().fail(kExitFile, "cannot write " + o.out + ": " + std::strerror(errno)));
    }
    return rc;
  }
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    if (!records[i]) continue;
    // With --all each gateway gets a file named after its MAC. The .cfg name is the one
    // recordInFolder builds, so a folder filled here can be given to config diff or config
    // restore.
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
  // What the diff headers and messages call this side: the file's path or the gateway's label.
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
    return report().fail(kExitFile, why);
  }
  side.label = path;
  return kExitOk;
}

int loadGateway(Session& s, const device_info& d, Side& side) {
  std::vector<std::optional<Configuration>> r;
  if (int rc = s.read({d}, r); rc != kExitOk) return rc;
  // Set for certain at this point, because read returns a failure when the one gateway asked gave
  // no record.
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

// False for a path that does not exist, so callers go on to treat it as a single file and get the
// error from loading it. A link to a folder counts as a folder, since stat follows links.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Must build the same name as cmdGet does for --all, or the folders it writes could not be read
// back.
std::string recordInFolder(const std::string& dir, const device_info& d) {
  return dir + "/" + backups::macFolder(d.protected_info.LAN_node_addr) + ".cfg";
}

// Compares two operands, or one file or folder with the picked gateways. In the second form the
// file is side A and the gateway side B, so an arrow in the output leads from the saved value to
// the current one.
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
    // Filled in the order of the pick, before the records are asked for, so a missing or bad file
    // ends the command first. A single file is loaded anew for each gateway.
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
    // gateways and records may have shrunk to those that answered while files keeps the order of
    // the pick; kept joins the two.
    for (std::size_t i = 0; i < gateways.size(); ++i)
      pairs.push_back({files[kept[i]], Side{gatewayLabel(gateways[i]), *records[i]}});
  }
  bool differ = false;
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [a, b] = pairs[i];
    const bool differs = !differingFields(a.record, b.record).empty();
    if (differs) differ = true;
    if (o.json) {
      // Each comparison is named by the gateway that B's record belongs to.
      Json& e = report().add(recordIdentity(b.record));
      e["a"] = a.label;
      e["b"] = b.label;
      e["differ"] = differs;
      e["differences"] = differencesJson(a.record, b.record, o.showPasswords);
    } else {
      // Headers name the two sides of each pair that differs.
      if ((pairs.size() > 1 || o.operands.size() == 1) &&
          !differingFields(a.record, b.record).empty())
        out += "--- " + terminalText(a.label) + "\n+++ " + b.label + "\n";
      out += diffText(a.record, b.record, o, "");
    }
  }
  std::fputs(out.c_str(), stdout);
  // A failed read outranks a difference: when one gateway is silent and another differs, the
  // status tells of the silent one, because the comparison is incomplete.
  return first(readRc, differ ? kExitDiffers : kExitOk);
}

// The question goes to stderr so that redirected output stays free of it. End of input counts as
// no, and so does any answer but y, Y or yes, so a run without a terminal changes nothing unless
// confirmation was waived.
bool confirm(const std::string& question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// A negative waitSeconds means that none was given. Zero is a choice of its own: 0 returns 0,
// while -1 returns the fallback.
int restartWait(const Options& o, int fallback) {
  return o.waitSeconds >= 0 ? o.waitSeconds : fallback;
}

// Backs up every gateway's current record; false (nothing sent) when one cannot be saved.
int backUp(const std::vector<device_info>& gateways,
           const std::vector<std::optional<Configuration>>& before,
           std::vector<std::string>& paths) {
  const std::string root = backups::backupRoot();
  // Each element of before must hold a record. paths grows in step with gateways, so saved[k]
  // belongs to target k. The first failure ends the loop, and backups already saved stay on disk.
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    std::string why;
    auto path = backups::saveBackup(*before[i], root, &why);
    if (!path)
      return report().fail(kExitBackup, "cannot save the backup: " + why + "; nothing sent",
                           &gateways[i]);
    paths.push_back(*path);
  }
  return kExitOk;
}

// The braces hold two pointers, which cannot become bytes, so the vector takes them as a range and
// copies the six bytes between them.
std::vector<std::uint8_t> macOf(const device_info& d) {
  return {d.protected_info.LAN_node_addr, d.protected_info.LAN_node_addr + 6};
}

// Shows the differences, asks, backs up, writes, waits for the restarts and reads back; with
// --check only shows the differences and sends nothing. Under --json each gateway's entry
// reports changed, differences, sent, backup and read_back.
int writeRecords(Session& s, const std::vector<device_info>& gateways,
                 const std::vector<std::optional<Configuration>>& before,
                 const std::vector<Configuration>& after) {
  const Options& o = s.opt;
  Report& r = report();
  // Holds indexes into gateways, before and after, which run in parallel. Gateways with nothing to
  // change stay out of it and are neither backed up nor written, so they do not restart.
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    const bool changed = !differingFields(*before[i], after[i]).empty();
    if (o.json) {
      Json& e = r.entry(gateways[i]);
      // All the keys are set now, with values for nothing done yet, so that an entry is complete
      // whichever of the later steps ends the command.
      e["changed"] = changed;
      e["differences"] = differencesJson(*before[i], after[i], o.showPasswords);
      e["sent"] = false;
      e["backup"] = nullptr;
      e["read_back"] = nullptr;
    } else if (!changed) {
      std::printf("%s: nothing to change\n", gatewayLabel(gateways[i]).c_str());
    } else {
      std::printf("%s:\n%s", gatewayLabel(gateways[i]).c_str(),
                  diffText(*before[i], after[i], o, "  ").c_str());
    }
    if (changed) todo.push_back(i);
  }
  // The differences have to be on the screen before the question, which goes to another stream.
  std::fflush(stdout);
  if (todo.empty() || o.check) return kExitOk;
  if (!o.yes && !confirm("Write the changes to " + std::to_string(todo.size()) +
                         (todo.size() == 1 ? " gateway?" : " gateways?")))
    return r.fail(kExitDeclined, "not confirmed: nothing sent");
  std::vector<device_info> targets;
  std::vector<std::optional<Configuration>> old;
  for (std::size_t i : todo) {
    targets.push_back(gateways[i]);
    old.push_back(before[i]);
  }
  std::vector<std::string> saved;
  // The backups of all the gateways to be written are saved before the first write. If one fails,
  // no gateway has been touched.
  if (int rc = backUp(targets, old, saved); rc != kExitOk) return rc;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (o.json)
      r.entry(targets[k])["backup"] = saved[k];
    else
      std::printf("%s: backup %s\n", gatewayLabel(targets[k]).c_str(), saved[k].c_str());
  }
  std::fflush(stdout);

  int rc = kExitOk;
  // acked, sent and written are extended together after an acknowledged write, so one index means
  // the same gateway in all three. A gateway whose write failed is in none and is not waited for.
  std::vector<std::vector<std::uint8_t>> acked;
  std::vector<Configuration> sent;
  std::vector<device_info> written;
  {
    Progress progress("writing", static_cast<int>(todo.size()), o.quiet);
    int done = 0;
    for (std::size_t i : todo) {
      // Set before the result is known, because a write without an acknowledgement may still have
      // reached the gateway.
      if (o.json) r.entry(gateways[i])["sent"] = true;
      if (!s.link.writeConfig(gateways[i], after[i])) {
        rc = first(
            rc, r.fail(kExitNotAcked, "the write was never acknowledged (3 sends)", &gateways[i]));
        continue;
      }
      progress.step(++done, gateways[i]);
      acked.push_back(macOf(gateways[i]));
      sent.push_back(after[i]);
      written.push_back(gateways[i]);
    }
  }
  // Nothing was acknowledged, so there is no restart to wait for; rc already holds the first
  // failed write.
  if (acked.empty()) return rc;
  std::vector<device_info> back;
  {
    Progress progress("waiting for", static_cast<int>(acked.size()), o.quiet);
    back =
        s.link.waitForReturn(acked, restartWait(o, exchange::kWriteRestartSeconds),
                             [&](int done, int, const device_info& g) { progress.step(done, g); });
  }
  // Looks for each written gateway in back by its LAN MAC, so neither the order nor the length of
  // that list matters.
  for (const device_info& g : written) {
    bool isBack = false;
    for (const device_info& b : back)
      isBack = isBack ||
               std::memcmp(b.protected_info.LAN_node_addr, g.protected_info.LAN_node_addr, 6) == 0;
    if (isBack) continue;
    if (o.json) r.entry(g)["read_back"] = "not_back";
    rc = first(rc, r.fail(kExitNotBack, "did not come back after the restart", &g));
  }
  std::vector<std::optional<Configuration>> readBack;
  // After an acknowledged write a silent gateway is reported as not back, so the status is not
  // mistaken for a failed read before the write. With back empty, read sends nothing and succeeds,
  // and the failures noted above stand.
  rc = first(rc, s.read(back, readBack) == kExitOk ? kExitOk : kExitNotBack);
  for (std::size_t k = 0; k < back.size(); ++k) {
    if (!readBack[k]) {
      if (o.json) r.entry(back[k])["read_back"] = "no_answer";
      continue;
    }
    // Found by MAC, because back need not follow the order of sent. It relies on waitForReturn
    // giving back only gateways from acked, since the pointer is dereferenced without a test.
    const Configuration* expected = nullptr;
    for (std::size_t j = 0; j < acked.size(); ++j)
      if (std::memcmp(acked[j].data(), back[k].protected_info.LAN_node_addr, 6) == 0)
        expected = &sent[j];
    // Compared with what was sent, not with the old record: an acknowledged write counts as done
    // only when the gateway returns the same fields.
    auto d = differingFields(*expected, *readBack[k]);
    if (o.json) r.entry(back[k])["read_back"] = d.empty() ? "same" : "differs";
    if (!d.empty()) {
      rc = first(rc, r.fail(kExitNotBack,
                            "the record read back differs from the one written (" + d[0]->name +
                                (d.size() > 1 ? ", ...)" : ")"),
                            &back[k]));
      continue;
    }
    if (!o.json) std::printf("%s: written and read back\n", gatewayLabel(back[k]).c_str());
  }
  return rc;
}

// FIELD=@FILE: the value is FILE's first line; FIELD=@-: standard input's first line (read
// once, for one field only). Keeps secrets out of argv, where every local user sees them.
std::optional<std::string> valueFrom(const std::string& source, bool& stdinTaken,
                                     std::string& why) {
  std::string line;
  if (source == "-") {
    // The flag belongs to the caller and lives across all its operands. A second @- would
    // otherwise get the next line, or nothing, as its value.
    if (stdinTaken) {
      why = "only one value can come from standard input (@-)";
      return std::nullopt;
    }
    stdinTaken = true;
    // getline also fails when the input is empty, but that is end of file and gives an empty
    // value. Only a failure without end of file is an error.
    if (!std::getline(std::cin, line) && line.empty() && !std::cin.eof()) {
      why = "cannot read standard input";
      return std::nullopt;
    }
  } else {
    std::ifstream f(source, std::ios::binary);
    if (!f) {
      why = "cannot read " + source + ": " + std::strerror(errno);
      return std::nullopt;
    }
    // A last line without a line end is still taken, and an empty file gives an empty value.
    std::getline(f, line);
  }
  // A file with CRLF line ends leaves the CR on the line: secret followed by CR LF must give
  // secret, not a password one character longer.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int cmdSet(Session& s) {
  const Options& o = s.opt;
  if (o.operands.empty()) return usage("config set needs FIELD=VALUE");
  struct Assignment {
    const ConfigField* field;
    std::string value;
  };
  std::vector<Assignment> assignments;
  bool stdinTaken = false;
  for (const std::string& a : o.operands) {
    // Splits at the first equals sign, so the value may contain more of them: FIELD=a=b sets FIELD
    // to a=b.
    auto eq = a.find('=');
    if (eq == std::string::npos) return usage("'" + a + "' is not FIELD=VALUE");
    const ConfigField* f = findConfigField(a.substr(0, eq));
    if (!f) return usage("unknown field '" + a.substr(0, eq) + "' (see vornet config fields)");
    if (isCarriedField(*f))
      return report().fail(kExitRefused, f->name + " is carried: no page changes it; nothing sent");
    std::string value = a.substr(eq + 1);
    // A leading @ always names a source here. A value that itself begins with @ can be given
    // through a file, because the line read from there is not expanded again.
    if (!value.empty() && value[0] == '@') {
      std::string why;
      auto v = valueFrom(value.substr(1), stdinTaken, why);
      if (!v) return report().fail(kExitFile, f->name + ": " + why + "; nothing sent");
      value = *v;
    }
    // A trial run on a throwaway record: a bad value is refused before a gateway is asked, and the
    // checked text is then used unchanged for every gateway.
    Configuration scratch{};
    if (auto why = parseConfigValue(*f, value, scratch)) {
      // The pages' own words where a page reads the field from a text.
      std::string text = f->name + " " + *why;
      if (f->name == "PPPoE_idle_time") text = "Please input number 0 ~ 65535";
      if (f->name == "protected_info.WAN_node_addr") text = "Illegal Mac Address";
      return report().fail(kExitRefused, text + "; nothing sent");
    }
    assignments.push_back({f, value});
  }
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  std::vector<std::optional<Configuration>> before;
  const int readRc = s.readAnswering(gateways, before);
  if (s.stops(readRc, gateways)) return readRc;
  std::vector<Configuration> after;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    // Starts from the gateway's own record, so fields that were not named keep what that gateway
    // had, even when several gateways get the same assignments.
    Configuration c = *before[i];
    // The result can be ignored because each text has already been parsed for the same field. The
    // assignments run in the order given, so the last one wins when a field is named twice.
    for (const auto& a : assignments) parseConfigValue(*a.field, a.value, c);
    // Checks the finished record, since values that are fine one by one may not fit together or
    // fit the old record. This loop ends before writeRecords starts, so a refusal for one gateway
    // keeps the others from being written too.
    if (auto refusal = rules::checkRecordChange(*before[i], c))
      return report().fail(
          kExitRefused, refusal->text + " (" + refusal->caption + "); nothing sent", &gateways[i]);
    after.push_back(c);
  }
  // writeRecords runs as an argument, so with --all the gateways that answered are still written;
  // a silent one then decides the status.
  return first(readRc, writeRecords(s, gateways, before, after));
}

int cmdRestore(Session& s) {
  const Options& o = s.opt;
  if (o.operands.size() != 1) return usage("config restore takes one FILE (or FOLDER with --all)");
  const bool folder = isFolder(o.operands[0]);
  // The first member is true only when one file is to go onto every gateway. With a folder each
  // gateway has a record of its own, so --all does not set it.
  const RestoreMode mode{!folder && o.all, o.exact, o.force};
  if (auto why = restoreRefusal(mode)) {
    std::fprintf(stderr, "vornet: %s; nothing sent\n", why->c_str());
    return kExitUsage;
  }
  Side single;
  // Loaded before any gateway is asked, so a file that is missing or not trusted ends the command
  // without traffic.
  if (!folder)
    if (int rc = loadFile(o.operands[0], single, true); rc != kExitOk) return rc;
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  std::vector<Side> files;
  for (const auto& g : gateways) {
    // A single file's record is copied for each gateway; with a folder the copy is replaced by the
    // gateway's own file. Either way files runs parallel to the list as it was picked.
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
    // files still has the order of the pick, so the index must go through kept. Using i directly
    // after a silent gateway would give this one another gateway's record.
    const Side& file = files[kept[i]];
    Configuration c = restoredRecord(file.record, *before[i], mode);
    // The whole record must pass every page's rules, as if the operator had typed it in.
    if (auto refusal = rules::checkRecord(c)) {
      std::fprintf(stderr, "vornet: %s: %s refused: %s: %s (%s); nothing sent\n",
                   gatewayLabel(gateways[i]).c_str(), file.label.c_str(),
                   refusal->field.empty() ? "record" : refusal->field.c_str(),
                   refusal->text.c_str(), refusal->caption.c_str());
      // Ends the whole command: all the records are built and checked before writeRecords sends
      // the first.
      return kExitRefused;
    }
    after.push_back(c);
  }
  return first(readRc, writeRecords(s, gateways, before, after));
}

// Works from the field table alone, so configMain runs it without opening the link or looking for
// gateways.
int cmdFields(const Options& o) {
  if (!o.operands.empty()) return usage("config fields takes no operands");
  if (o.json) {
    Json fields = Json::array();
    for (const ConfigField& f : configFields())
      fields.push_back(Json{{"name", f.name},
                            {"offset", f.offset},
                            {"size", f.size},
                            {"kind", configFieldKindName(f.kind)},
                            {"carried", isCarriedField(f)}});
    report().top()["fields"] = fields;
    return kExitOk;
  }
  for (const ConfigField& f : configFields())
    std::printf("%-34s %3zu %3zu  %s%s\n", f.name.c_str(), f.offset, f.size,
                configFieldKindName(f.kind), isCarriedField(f) ? " (carried)" : "");
  return kExitOk;
}

// A session table cell as a number when it is one.
Json cell(const std::string& v) {
  // 443 becomes a JSON number, while text that is not a number from 0 to 999999999 stays a string.
  // The upper bound fits a long of 32 bits.
  long n = 0;
  if (parseNumber(v, 0, 999999999, &n)) return n;
  return v;
}

}  // namespace

// argv[1] is the command after config. Help, a missing command and an unknown one are dealt with
// before a Session exists.
int configMain(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usage: vornet config get|diff|set|restore|fields [OPTION]...\n", stderr);
    return usageError("config", "config needs a command: get, diff, set, restore or fields");
  }
  const std::string verb = argv[1];
  if (verb == "--help" || verb == "-h") {
    std::fputs(
        "Usage: vornet config get|diff|set|restore|fields [OPTION]...\n"
        "See vornet config COMMAND --help, or vornet --help.\n",
        stdout);
    return kExitOk;
  }
  const std::string full = "config " + verb;
  // parseOptions dereferences the verb it looks up, so an unknown one must be stopped here.
  if (!findVerb(full)) return usageError("config", "unknown config command '" + verb + "'");
  Session s;
  // Shifted by one so that the config command stands where the program name would.
  if (int rc = parseOptions(full.c_str(), argc - 1, argv + 1, s.opt); rc >= 0) return rc;
  if (verb == "fields") return cmdFields(s.opt);
  plat::bindToCurrentThread();
  int rc;
  // The last branch takes whatever findVerb let through and was not named before it. A new config
  // command therefore needs a branch of its own here, or it would run a restore.
  if (verb == "get")
    rc = cmdGet(s);
  else if (verb == "diff")
    rc = cmdDiff(s);
  else if (verb == "set")
    rc = cmdSet(s);
  else
    rc = cmdRestore(s);
  s.link.close();
  return rc;
}

// Reads the records and prints the WAN part of each one that came; a silent gateway shows only in
// the status. The PPPoE bit is tested before the DHCP setting, so a record with both is shown as
// PPPoE.
int wanMain(int argc, char** argv) {
  Session s;
  if (int rc = parseOptions("wan", argc, argv, s.opt); rc >= 0) return rc;
  if (!s.opt.operands.empty()) return usage("wan takes no operands");
  plat::bindToCurrentThread();
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  std::vector<std::optional<Configuration>> records;
  int rc = s.read(gateways, records);
  std::string out;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    if (!records[i]) continue;
    const Configuration& c = *records[i];
    // The mode as the WAN IP Configuration dialog decides it.
    const char* mode = testBit(c.wan_port.port_type, kPortTypeBitPppoe) ? "PPPoE"
                       : getU16(c.dhcp_opt.DHCP_client_enable) != 0     ? "dynamic"
                                                                        : "static";
    // Six pairs of digits and five dashes make 17 characters, plus the terminating zero.
    char adapter[18];
    const std::uint8_t* m = c.protected_info.WAN_node_addr;
    std::snprintf(adapter, sizeof adapter, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3],
                  m[4], m[5]);
    const std::string ip = ipText(c.wan_port.ip_addr), mask = ipText(c.wan_port.net_mask),
                      gw = ipText(c.DefaultGateWay), dns = ipText(c.DomainNameSrv),
                      dns2 = ipText(c.DomainNameSrv2);
    if (s.opt.json) {
      // MACs in JSON are always written with ':'; the table keeps the dialog's '-'.
      report().entry(gateways[i])["wan"] =
          Json{{"adapter_address", macText(m)}, {"mode", mode},          {"ip_address", ip},
               {"subnet_mask", mask},           {"default_gateway", gw}, {"dns_primary", dns},
               {"dns_secondary", dns2}};
    } else {
      out += gatewayLabel(gateways[i]) + "\n  Adapter Address " + adapter + "\n  Mode " + mode +
             "\n  IP Address " + ip + "\n  SubNetmask " + mask + "\n  Gateway " + gw +
             "\n  DNS Primary " + dns + "\n  DNS Secondary " + dns2 + "\n";
    }
  }
  std::fputs(out.c_str(), stdout);
  s.link.close();
  return rc;
}

// One gateway's session tables, written out (table or JSON entry) as they came within 1 s.
int sessionsOf(GatewayLink& link, const device_info& gateway, bool json) {
  std::vector<rules::SessionRow> rows;
  std::string summary;
  if (!link.sessions(gateway, kSessionWaitMs, rows, summary))
    return report().fail(kExitNoAnswer, "no session table arrived", &gateway);
  if (json) {
    Json list = Json::array();
    for (const rules::SessionRow& r : rows)
      list.push_back(Json{{"kind", r[0]},
                          {"client_ip", r[1]},
                          {"client_port", cell(r[2])},
                          {"nat_port", cell(r[3])},
                          {"remote_ip", r[4]},
                          {"remote_port", cell(r[5])},
                          {"idle", cell(r[6])}});
    Json& e = report().entry(gateway);
    e["sessions"] = list;
    e["summary"] = summary;
    return kExitOk;
  }
  std::string out = gatewayLabel(gateway) + "\n";
  for (const rules::SessionRow& r : rows) {
    // At the minimum widths a row takes 60 characters before the idle cell and one for the line
    // end. snprintf cuts a row longer than 159 characters, line end included, instead of writing
    // past the buffer.
    char line[160];
    std::snprintf(line, sizeof line, "  %-3s  %15s:%-5s  %-5s  %15s:%-5s  %s\n", r[0].c_str(),
                  r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str(), r[5].c_str(),
                  r[6].c_str());
    out += line;
  }
  out += "  " + summary + "\n";
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

// A single gateway is asked over the link that found it; several are asked in parallel, each over
// its own link.
int sessionsMain(int argc, char** argv) {
  Session s;
  if (int rc = parseOptions("sessions", argc, argv, s.opt); rc >= 0) return rc;
  if (!s.opt.operands.empty()) return usage("sessions takes no operands");
  plat::bindToCurrentThread();
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  const bool json = s.opt.json;
  if (gateways.size() == 1) {
    const int rc = sessionsOf(s.link, gateways[0], json);
    s.link.close();
    return rc;
  }
  // Every gateway's tables at once, each on a setup socket of its own (GatewayFanOut): asked
  // one after the other, each gateway would cost the whole wait.
  s.link.close();
  // The limit is the wait for the tables plus ten seconds, 1000 + 10000 = 11000 ms, so a slow
  // answer within the normal wait is not cut off.
  return forEachGatewayAtOnce(
      gateways,
      [&](const device_info& g, std::string&) {
        ThisDevice_mem = g;
        GatewayLink own;
        if (!own.open())
          return report().fail(kExitSocket, "cannot open the setup socket (UDP port 777)");
        const int rc = sessionsOf(own, g, json);
        own.close();
        return rc;
      },
      kExitNoAnswer, kSessionWaitMs + 10000);
}

// Goes through the same stages as writeRecords: show, ask, back up, send, wait and read back. The
// new record is not known in advance, though, so the differences can be worked out only after the
// restart.
int resetMain(int argc, char** argv) {
  Session s;
  if (int rc = parseOptions("reset", argc, argv, s.opt); rc >= 0) return rc;
  if (!s.opt.operands.empty()) return usage("reset takes no operands");
  const bool json = s.opt.json;
  Report& r = report();
  plat::bindToCurrentThread();
  std::vector<device_info> gateways;
  if (int rc = s.pick(gateways); rc != kExitOk) return rc;
  // The record is read first so that the reset can be undone from its backup.
  std::vector<std::optional<Configuration>> before;
  // With --all a gateway whose record did not come is dropped from the list here and so is not
  // reset, as it would have no backup.
  const int readRc = s.readAnswering(gateways, before);
  if (s.stops(readRc, gateways)) return readRc;
  for (const auto& g : gateways) {
    if (json) {
      Json& e = r.entry(g);
      e["changed"] = false;
      e["differences"] = Json::array();
      e["sent"] = false;
      e["backup"] = nullptr;
      e["read_back"] = nullptr;
    } else {
      std::printf("%s\n", gatewayLabel(g).c_str());
    }
  }
  std::fflush(stdout);
  if (!s.opt.yes && !confirm("You will lose setting of this device."))
    return r.fail(kExitDeclined, "not confirmed: nothing sent");
  std::vector<std::string> saved;
  if (int rc = backUp(gateways, before, saved); rc != kExitOk) return rc;
  // Starts from the read's status, so a gateway left out above still shows in the result when all
  // the resets succeed.
  int rc = readRc;
  std::vector<std::vector<std::uint8_t>> acked;
  std::vector<std::size_t> ackedIndex;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    if (json) {
      r.entry(gateways[i])["backup"] = saved[i];
      r.entry(gateways[i])["sent"] = true;
    } else {
      std::printf("%s: backup %s\n", gatewayLabel(gateways[i]).c_str(), saved[i].c_str());
    }
    if (!s.link.factoryReset(gateways[i])) {
      rc = first(rc,
                 r.fail(kExitNotAcked, "the factory reset was never acknowledged", &gateways[i]));
      continue;
    }
    acked.push_back(macOf(gateways[i]));
    // Pairs with acked: it leads back to the gateway and to its old record in before, which the
    // comparison after the restart needs.
    ackedIndex.push_back(i);
  }
  std::fflush(stdout);
  if (!acked.empty()) {
    std::vector<device_info> back;
    {
      Progress progress("waiting for", static_cast<int>(acked.size()), s.opt.quiet);
      back = s.link.waitForReturn(
          acked, restartWait(s.opt, exchange::kResetRestartSeconds),
          [&](int done, int, const device_info& g) { progress.step(done, g); });
    }
    // Read back, so that the report says what the reset changed.
    std::vector<std::optional<Configuration>> now;
    // The status can be dropped because a missing record is noticed for each gateway in the loop
    // below. When no gateway came back, now stays empty and is never indexed.
    if (!back.empty()) s.read(back, now);
    for (std::size_t i : ackedIndex) {
      const device_info& g = gateways[i];
      // Together with isBack this tells three outcomes apart: not back, back but without a record,
      // and read.
      std::optional<Configuration> after;
      bool isBack = false;
      for (std::size_t k = 0; k < back.size(); ++k)
        if (std::memcmp(back[k].protected_info.LAN_node_addr, g.protected_info.LAN_node_addr, 6) ==
            0) {
          isBack = true;
          after = now[k];
        }
      if (!isBack) {
        if (json) r.entry(g)["read_back"] = "not_back";
        rc = first(rc, r.fail(kExitNotBack, "did not come back after the reset", &g));
        continue;
      }
      if (!after) {
        if (json) r.entry(g)["read_back"] = "no_answer";
        // Only the status is set, because read has already reported this gateway's silence.
        rc = first(rc, kExitNotBack);
        continue;
      }
      // Differences are the expected outcome here and not an error as they are in writeRecords, so
      // they do not touch rc.
      const auto d = differingFields(*before[i], *after);
      if (json) {
        Json& e = r.entry(g);
        // Replaces the false set at the start; until this point it was not known whether the reset
        // altered anything.
        e["changed"] = !d.empty();
        e["differences"] = differencesJson(*before[i], *after, s.opt.showPasswords);
        e["read_back"] = "read";
      } else {
        std::printf("%s: reset and read back (%zu fields changed)\n", gatewayLabel(g).c_str(),
                    d.size());
      }
    }
  }
  s.link.close();
  return rc;
}

}  // namespace vornet
