// gatewayd: simulated gateways for tests and demos. Run it only inside a namespace of the
// virtual LAN (tools/vlan): it answers by limited broadcast.

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "sim/FirmwareImage.h"
#include "sim/Gateway.h"
#include "sim/GatewayServer.h"

namespace {

// Turns a command line into a running set of simulated gateways, or into one firmware image file.
// main() parses the options, leaves early when an image was asked for, and otherwise checks the
// network namespace before it builds a Gateway for each number k from a factory record, a user
// table and a session table. The gateways then move into a GatewayServer, which is opened and run
// with the address of g_stop, the flag that the signal handler sets. Bad input ends the process in
// usageError(), so later code can rely on parsed values.
volatile std::sig_atomic_t g_stop = 0;
// The handler does nothing but store a flag, because little else is allowed in a signal handler; a
// volatile sig_atomic_t may be written there and read by the interrupted code.
void onSignal(int) { g_stop = 1; }

// The defaults and limits in this text are written by hand. A change to Options, to a range in
// parseOptions() or to factoryRecord() has to be repeated here.
const char kHelp[] = R"(Usage: gatewayd [options]
       gatewayd --make-image OUT [--image-version X.YY] [--product ID] [--size N] [DEFECT]
       gatewayd --help | --version

Simulated gateways speaking the setup protocol on UDP port 777 (replies by limited
broadcast) and fetching firmware by TFTP. Refuses to run in the host's own network
namespace (use tools/vlan) unless --allow-host-netns is given.

Identity (gateway k; with --gateways N, k = INDEX .. INDEX+N-1):
  --index K            first gateway number (default 1)
  --gateways N         gateways served by this process (default 1)
  --name TEXT          device name              (default "GX-410-k")
  --lan-ip A.B.C.D     LAN address              (default 192.168.0.k)
  --lan-mask A.B.C.D   LAN mask                 (default 255.255.255.0)
  --mac MAC            LAN MAC                  (default 00:50:BA:00:00:k)
  --wan-mac MAC        WAN MAC                  (default 00:50:BA:01:00:k)
  --wan-ip A.B.C.D     static WAN address       (default 10.10.k.2)
  --password TEXT      setup password, at most 6 characters (default none)
  --fw-version X.YY    firmware version         (default 1.10)
  --product ID         product id of accepted images (default 0x0410)
  --state-dir DIR      keep each gateway's record in DIR/gwk.cfg (508 bytes) and its
                       firmware version in DIR/gwk.fw; loaded at start when present
  (--name, --lan-ip, --mac, --wan-mac, --wan-ip need --gateways 1)

Tables:
  --users N            N generated LAN users (default 0)
  --user FLAGS,IP,END,NAME,MAC[,VALID[,NAMELEN]]
                       one more user (FLAGS hex, END in lease-clock seconds); repeatable
  --lease-clock S      lease clock at start, seconds (default 100000)
  --freeze-clock       the lease clock does not advance
  --tcp-sessions N     N generated TCP sessions (default 0)
  --udp-sessions N     N generated UDP sessions (default 0)
  --session tcp|udp,CLIENT:PORT,FAKEPORT,REMOTE:PORT,IDLE   one more session; repeatable

Timing:
  --restart-ms MS      silence after a configuration write or factory reset (default 3000)
  --program-ms MS      silence while programming new firmware (default 5000)
  --tftp-timeout-ms MS TFTP resend time-out (default 1000)
  --tftp-retries N     TFTP resends before giving up (default 5)
  --tftp-port P        the PC's TFTP port (default 69)
  --max-image BYTES    flash size; larger images are refused (default 4194304)

Faults (--fault LIST, comma-separated, for every gateway of this process):
  loss=P               each reply lost with probability P (0..1)
  delay=MS             every reply sent MS late
  dup[=N]              every reply sent 1+N times (default N=1)
  truncate=N           every reply cut to its first N bytes
  bad-magic            replies carry a wrong magic
  silent               answer nothing at all
  only=CMD             the reply faults above apply to replies to command CMD only
  tftp-drop-ack=B      the first ACK of block B is lost
  tftp-error=B         block B is answered with an ERROR packet; the transfer ends
  tftp-stall=B         from block B on nothing is answered
  tftp-loss=P          each ACK lost with probability P
  --seed S             seed for the random faults (default 1)

Other:
  --port P             setup port (default 777)
  --allow-host-netns   run even in the host's own network namespace
  --verbose            log every reply on stderr
  --help               this text
  --version            print gatewayd's version and exit

Image builder:
  --make-image OUT     write a firmware image to OUT and exit
  --image-version X.YY version the image carries (default 2.00); the older spelling
                       --version X.YY still works and warns
  --size N             total file size in bytes (default 1024; below 32 the header is cut)
  DEFECT               one of --bad-magic --bad-product --bad-checksum --bad-length --no-ndx
)";

// Being noreturn, it lets the parsers call it in the middle of a function without returning a
// dummy value. Exit status 2 stands for bad input; main() uses 1 for a run-time failure and 3 for
// a refused namespace.
[[noreturn]] void usageError(const std::string& msg) {
  std::fprintf(stderr, "gatewayd: %s (see gatewayd --help)\n", msg.c_str());
  std::exit(2);
}

// Base 0 lets the text choose its own radix: "0x10" gives 16 and "010" gives 8. Both limits are
// inclusive, which is what makes the narrowing casts at the callers keep the value.
long parseLong(const std::string& s, const char* what, long lo, long hi) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 0);
  // The empty string needs its own test: strtol stops at its terminating zero, so *end alone would
  // let it pass as 0. For "12x" the end pointer rests on the x and the text is refused.
  if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
    usageError(std::string("bad ") + what + " '" + s + "'");
  return v;
}

double parseProb(const std::string& s, const char* what) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The range is tested in negated form so that "nan", which strtod accepts, is refused too: every
  // comparison with NaN is false, whereas v < 0 || v > 1 would let it through.
  if (s.empty() || *end != '\0' || !(v >= 0.0 && v <= 1.0))
    usageError(std::string("bad ") + what + " '" + s + "'");
  return v;
}

// Host order, first octet in the most significant byte.
uint32_t parseIp(const std::string& s, const char* what) {
  in_addr a{};
  // inet_pton wants all four decimal parts, so a short form such as "10.1" is refused.
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1)
    usageError(std::string("bad ") + what + " '" + s + "'");
  return ntohl(a.s_addr);
}

void parseMac(const std::string& s, uint8_t out[6], const char* what) {
  unsigned v[6];
  char tail;
  // The separators are matched but not stored, so they do not count: exactly 6 conversions means
  // six hex numbers and nothing after them. A trailing character lands in tail and makes the
  // result 7, which is refused. Colons and dashes may be mixed.
  if (std::sscanf(s.c_str(), "%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%c", &v[0], &v[1],
                  &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    usageError(std::string("bad ") + what + " '" + s + "'");
  for (int i = 0; i < 6; ++i) {
    // %x has no width limit here, so "1FF" arrives as 511 and must be caught before the cast would
    // cut it to 0xFF.
    if (v[i] > 255) usageError(std::string("bad ") + what + " '" + s + "'");
    out[i] = static_cast<uint8_t>(v[i]);
  }
}

// An empty field in the middle is kept and one at the end is not: "a,,b" gives three parts, "a,"
// gives one, and an empty string gives none. The field counts in parseUser() and parseSession()
// depend on this.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream ss(s);
  std::string p;
  while (std::getline(ss, p, sep)) parts.push_back(p);
  return parts;
}

void parseHostPort(const std::string& s, uint32_t* ip, uint16_t* port) {
  // The last colon divides address and port, and parseIp() then refuses a left part that still
  // holds a colon. Port 0 is accepted.
  auto colon = s.rfind(':');
  if (colon == std::string::npos) usageError("bad address:port '" + s + "'");
  *ip = parseIp(s.substr(0, colon), "address");
  *port = static_cast<uint16_t>(parseLong(s.substr(colon + 1), "port", 0, 65535));
}

// An empty name, address or MAC means that the option was not given; factoryRecord() then derives
// the value from the gateway number. The LAN mask has a fixed default, since several gateways can
// share it.
struct Options {
  int index = 1;
  int gateways = 1;
  std::string name, lanIp, lanMask = "255.255.255.0", mac, wanMac, wanIp, password;
  uint8_t fwMajor = 1, fwMinor = 10;
  int users = 0;
  std::vector<UserEntry> extraUsers;
  int tcpSessions = 0, udpSessions = 0;
  std::vector<SessionEntry> extraSessions;
  GatewaySettings settings;
  uint32_t seed = 1;
  uint16_t port = 777;
  bool allowHostNetns = false;
  bool verbose = false;
  // image builder
  std::string imageOut;
  fwimage::BuildParams image;
};

// Writes into the settings it is given, so repeated --fault options add up, and a key given twice
// keeps its last value. The reply faults go to s.faults and the transfer faults to s.tftp.
void parseFaults(const std::string& list, GatewaySettings& s) {
  for (const auto& item : split(list, ',')) {
    if (item.empty()) continue;
    auto eq = item.find('=');
    // Without an equals sign eq is npos, and substr(0, npos) yields the whole item as the key.
    std::string key = item.substr(0, eq);
    std::string val = eq == std::string::npos ? "" : item.substr(eq + 1);
    // The branches call this through the comma operator before they parse, so "loss" and "loss="
    // both report a missing value instead of a bad one. For dup a missing value is allowed and
    // means one extra copy.
    auto need = [&] {
      if (val.empty()) usageError("fault '" + key + "' needs a value");
    };
    FaultSettings& f = s.faults;
    if (key == "loss")
      need(), f.loss = parseProb(val, "loss");
    else if (key == "delay")
      need(), f.delayMs = static_cast<int>(parseLong(val, "delay", 0, 600000));
    else if (key == "dup")
      f.duplicates = val.empty() ? 1 : static_cast<int>(parseLong(val, "dup", 0, 100));
    else if (key == "truncate")
      need(), f.truncate = static_cast<int>(parseLong(val, "truncate", 0, 65535));
    else if (key == "bad-magic")
      f.badMagic = true;
    else if (key == "silent")
      f.silent = true;
    else if (key == "only")
      need(), f.onlyCommand = static_cast<int>(parseLong(val, "command", 0, 127));
    else if (key == "tftp-drop-ack")
      need(), s.tftp.dropAckOfBlock = static_cast<int>(parseLong(val, "block", 1, 65535));
    else if (key == "tftp-error")
      need(), s.tftp.errorAtBlock = static_cast<int>(parseLong(val, "block", 1, 65535));
    else if (key == "tftp-stall")
      need(), s.tftp.stallAtBlock = static_cast<int>(parseLong(val, "block", 1, 65535));
    else if (key == "tftp-loss")
      need(), s.tftp.ackLoss = parseProb(val, "tftp-loss");
    else
      usageError("unknown fault '" + key + "'");
  }
}

UserEntry parseUser(const std::string& arg) {
  auto p = split(arg, ',');
  if (p.size() < 5 || p.size() > 7) usageError("bad --user '" + arg + "'");
  UserEntry u;
  // The flags are hexadecimal with or without a prefix: "2004" becomes "0x2004" and is read as
  // 8196. Without the added prefix, base 0 would read it as decimal.
  u.flags = static_cast<uint16_t>(
      parseLong(p[0].rfind("0x", 0) == 0 ? p[0] : "0x" + p[0], "flags", 0, 0xFFFF));
  u.ip = parseIp(p[1], "user address");
  // The upper limit 0xFFFFFFFF fits a long only where long has 64 bits; the lease clock and the
  // seed rely on the same thing.
  u.leaseEnd = static_cast<uint32_t>(parseLong(p[2], "lease end", 0, 0xFFFFFFFFL));
  u.name = p[3];
  parseMac(p[4], u.mac, "user MAC");
  // The last two fields are optional. When they are absent, u keeps the values that UserEntry
  // gives itself. The name length is parsed apart from the name, so the two may disagree, and it
  // may be negative.
  if (p.size() > 5) u.valid = static_cast<uint8_t>(parseLong(p[5], "validity", 0, 255));
  if (p.size() > 6) u.nameLen = static_cast<int>(parseLong(p[6], "name length", -32768, 32767));
  return u;
}

SessionEntry parseSession(const std::string& arg) {
  auto p = split(arg, ',');
  if (p.size() != 5 || (p[0] != "tcp" && p[0] != "udp")) usageError("bad --session '" + arg + "'");
  SessionEntry e;
  e.tcp = p[0] == "tcp";
  parseHostPort(p[1], &e.clientIp, &e.clientPort);
  e.fakePort = static_cast<uint16_t>(parseLong(p[2], "port", 0, 65535));
  parseHostPort(p[3], &e.remoteIp, &e.remotePort);
  e.idle = static_cast<uint16_t>(parseLong(p[4], "idle time", 0, 65535));
  return e;
}

// `--version X.YY` is the image builder's older spelling; `--version` alone is gatewayd's own.
bool followedByVersion(int argc, char** argv, int i) {
  // The parsed numbers are thrown away; what counts is whether the next argument reads as a
  // version. The index is left alone, so the branch that takes the value can still fetch it with
  // val().
  std::uint8_t major = 0, minor = 0;
  return i + 1 < argc && fwimage::parseVersion(argv[i + 1], &major, &minor);
}

// Options are handled from left to right, and --help or a lone --version exits at once, before
// later arguments are looked at. Rules that involve several options wait until the loop is over,
// so their order on the command line does not matter.
Options parseOptions(int argc, char** argv) {
  Options o;
  auto& s = o.settings;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference and moves it onto the value, so the loop does not take the value for
    // an option. Each branch must therefore call it once per value.
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) usageError("option " + a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (a == "--index")
      o.index = static_cast<int>(parseLong(val(), "index", 1, 65535));
    else if (a == "--gateways")
      o.gateways = static_cast<int>(parseLong(val(), "gateway count", 1, 1000));
    else if (a == "--name")
      o.name = val();
    else if (a == "--lan-ip")
      o.lanIp = val();
    else if (a == "--lan-mask")
      o.lanMask = val();
    else if (a == "--mac")
      o.mac = val();
    else if (a == "--wan-mac")
      o.wanMac = val();
    else if (a == "--wan-ip")
      o.wanIp = val();
    else if (a == "--password")
      o.password = val();
    else if (a == "--fw-version") {
      if (!fwimage::parseVersion(val(), &o.fwMajor, &o.fwMinor)) usageError("bad --fw-version");
    } else if (a == "--product") {
      // One product id serves both modes: the gateways accept it and the image builder writes it.
      s.productId = static_cast<uint16_t>(parseLong(val(), "product id", 0, 0xFFFF));
      o.image.productId = s.productId;
    } else if (a == "--state-dir")
      s.stateDir = val();
    else if (a == "--users")
      o.users = static_cast<int>(parseLong(val(), "user count", 0, 30000));
    else if (a == "--user")
      o.extraUsers.push_back(parseUser(val()));
    else if (a == "--lease-clock")
      s.leaseClockStart = static_cast<uint32_t>(parseLong(val(), "lease clock", 0, 0xFFFFFFFFL));
    else if (a == "--freeze-clock")
      s.freezeClock = true;
    else if (a == "--tcp-sessions")
      o.tcpSessions = static_cast<int>(parseLong(val(), "session count", 0, 10000));
    else if (a == "--udp-sessions")
      o.udpSessions = static_cast<int>(parseLong(val(), "session count", 0, 10000));
    else if (a == "--session")
      o.extraSessions.push_back(parseSession(val()));
    else if (a == "--restart-ms")
      s.restartMs = static_cast<int>(parseLong(val(), "time", 0, 3600000));
    else if (a == "--program-ms")
      s.programMs = static_cast<int>(parseLong(val(), "time", 0, 3600000));
    else if (a == "--tftp-timeout-ms")
      s.tftp.timeoutMs = static_cast<int>(parseLong(val(), "time", 1, 600000));
    else if (a == "--tftp-retries")
      s.tftp.retries = static_cast<int>(parseLong(val(), "retries", 0, 1000));
    else if (a == "--tftp-port")
      s.tftpServerPort = static_cast<uint16_t>(parseLong(val(), "port", 1, 65535));
    else if (a == "--max-image")
      s.tftp.maxSize = static_cast<std::size_t>(parseLong(val(), "size", 0, 1L << 30));
    else if (a == "--fault")
      parseFaults(val(), s);
    else if (a == "--seed")
      o.seed = static_cast<uint32_t>(parseLong(val(), "seed", 0, 0xFFFFFFFFL));
    else if (a == "--port")
      o.port = static_cast<uint16_t>(parseLong(val(), "port", 1, 65535));
    else if (a == "--allow-host-netns")
      o.allowHostNetns = true;
    else if (a == "--verbose")
      o.verbose = true;
    else if (a == "--make-image")
      o.imageOut = val();
    else if (a == "--version" && !followedByVersion(argc, argv, i)) {
      // This branch must stand before the one that shares the --version spelling. "--version" at
      // the end or before another option prints and exits, while "--version 2.10" falls through
      // and sets the image's version.
      std::printf("gatewayd %s\n", VORNET_VERSION);
      std::exit(0);
    } else if (a == "--image-version" || a == "--version") {
      // --version X.YY named the image's version before gatewayd had a --version of its own;
      // scripts still use it.
      if (a == "--version")
        std::fprintf(stderr, "gatewayd: warning: --version X.YY is now --image-version X.YY\n");
      if (!fwimage::parseVersion(val(), &o.image.major, &o.image.minor)) usageError("bad " + a);
    } else if (a == "--size")
      o.image.totalSize = static_cast<std::size_t>(parseLong(val(), "size", 0, 1L << 30));
    else if (a == "--bad-magic")
      o.image.defect = fwimage::Defect::Magic;
    else if (a == "--bad-product")
      o.image.defect = fwimage::Defect::Product;
    else if (a == "--bad-checksum")
      o.image.defect = fwimage::Defect::Checksum;
    else if (a == "--bad-length")
      o.image.defect = fwimage::Defect::Length;
    else if (a == "--no-ndx")
      o.image.defect = fwimage::Defect::NoIndex;
    else
      usageError("unknown option '" + a + "'");
  }
  // These options name a single identity, which several gateways would then share. The check comes
  // after the loop because --gateways may follow them.
  if (o.gateways > 1 && (!o.name.empty() || !o.lanIp.empty() || !o.mac.empty() ||
                         !o.wanMac.empty() || !o.wanIp.empty()))
    usageError("--name, --lan-ip, --mac, --wan-mac and --wan-ip need --gateways 1");
  if (o.password.size() > 6) usageError("the password has at most 6 characters");
  if (o.name.size() > 20) usageError("the name has at most 20 characters");
  return o;
}

// The record gateway k leaves the factory with.
Configuration factoryRecord(const Options& o, int k) {
  // Value-initialised, so each field that is not set below starts as zero.
  Configuration c{};
  // The gateway number is spread over the last two bytes of both MACs: k = 300 is 0x012C and gives
  // 00:50:BA:00:01:2C for the LAN and 00:50:BA:01:01:2C for the WAN.
  uint8_t lo = static_cast<uint8_t>(k), hi = static_cast<uint8_t>(k >> 8);
  uint8_t lan[6] = {0x00, 0x50, 0xBA, 0x00, hi, lo};
  uint8_t wan[6] = {0x00, 0x50, 0xBA, 0x01, hi, lo};
  if (!o.mac.empty()) parseMac(o.mac, lan, "--mac");
  if (!o.wanMac.empty()) parseMac(o.wanMac, wan, "--wan-mac");
  std::memcpy(c.protected_info.WAN_node_addr, wan, 6);
  std::memcpy(c.protected_info.LAN_node_addr, lan, 6);
  setU16(c.protected_info.user_limit, 32);
  setText(c.sys.device_alias, o.name.empty() ? "GX-410-" + std::to_string(k) : o.name);
  setText(c.sys.user_password, o.password);
  uint32_t lanIp = o.lanIp.empty() ? (0xC0A80000u | (static_cast<uint32_t>(k) & 0xFFFF))
                                   : parseIp(o.lanIp, "--lan-ip");
  uint32_t lanMask = parseIp(o.lanMask, "--lan-mask");
  setIp(c.lan_port.ip_addr, lanIp);
  setIp(c.lan_port.net_mask, lanMask);
  uint32_t wanNet = 0x0A0A0000u | ((static_cast<uint32_t>(k) & 0xFF) << 8);
  setIp(c.wan_port.ip_addr, o.wanIp.empty() ? wanNet | 2 : parseIp(o.wanIp, "--wan-ip"));
  setIp(c.wan_port.net_mask, 0xFFFFFF00u);
  setU16(c.dhcp_opt.DHCP_server_enable, 1);
  setIp(c.dhcp_opt.DHCP_start_addr, (lanIp & lanMask) | 100);
  setIp(c.dhcp_opt.DHCP_end_addr, (lanIp & lanMask) | 199);
  setU16(c.dhcp_opt.DHCP_client_enable, 1);
  setIp(c.DefaultGateWay, wanNet | 1);
  setIp(c.DomainNameSrv, wanNet | 1);
  setU16(c.PPPoE_idle_time, 10);
  setU16(c.Telnet_Port, 23);
  return c;
}

std::vector<UserEntry> usersFor(const Options& o, int k) {
  // The generated users cycle through these eight values, so any eight users in a row cover the
  // whole table.
  static const uint16_t kFlags[8] = {0x0004, 0x0004, 0x0001, 0x0004,
                                     0x0008, 0x2004, 0x0004, 0x4000};
  std::vector<UserEntry> users;
  for (int i = 0; i < o.users; ++i) {
    UserEntry u;
    u.flags = kFlags[i % 8];
    u.ip = 0xC0A80064u + static_cast<uint32_t>(i);  // 192.168.0.100 on
    // The leases end ten minutes apart, counted from the clock's start: with a start of 100000
    // user 0 ends at 100600 and user 1 at 101200.
    u.leaseEnd = o.settings.leaseClockStart + 600u * static_cast<uint32_t>(i + 1);
    char name[17];
    std::snprintf(name, sizeof name, "host-%02d", i);
    u.name = name;
    // The fourth byte separates the gateways by the low byte of k, and the last two hold i.
    // parseOptions() allows 30000 users, so i fits 16 bits and the generated MACs of one gateway
    // do not repeat.
    uint8_t mac[6] = {0x00,
                      0x16,
                      0x3E,
                      static_cast<uint8_t>(k),
                      static_cast<uint8_t>(i >> 8),
                      static_cast<uint8_t>(i)};
    std::memcpy(u.mac, mac, 6);
    users.push_back(u);
  }
  users.insert(users.end(), o.extraUsers.begin(), o.extraUsers.end());
  return users;
}

// Depends on the options alone, not on k, so each gateway of the process starts with the same
// table: TCP first, then UDP, then the sessions given by hand.
std::vector<SessionEntry> sessionsFor(const Options& o) {
  std::vector<SessionEntry> table;
  for (int kind = 0; kind < 2; ++kind) {
    int n = kind == 0 ? o.tcpSessions : o.udpSessions;
    for (int i = 0; i < n; ++i) {
      SessionEntry e;
      e.tcp = kind == 0;
      e.clientIp = 0xC0A80064u + static_cast<uint32_t>(i % 50);
      e.clientPort = static_cast<uint16_t>(1024 + i);
      // With at most 10000 sessions of a kind, TCP uses 30000 to 39999 and UDP 40000 to 49999, so
      // the two ranges do not meet. A higher limit in parseOptions() would break that.
      e.fakePort = static_cast<uint16_t>((e.tcp ? 30000 : 40000) + i);
      // The last octet runs from 1 to 254 and starts again, so .0 and .255 do not occur: i = 253
      // gives .254 and i = 254 gives .1.
      e.remoteIp = 0xCB007100u | static_cast<uint32_t>(1 + i % 254);  // 203.0.113.x
      e.remotePort = e.tcp ? (i % 2 ? 443 : 80) : 53;
      e.idle = static_cast<uint16_t>(i % 300);
      table.push_back(e);
    }
  }
  table.insert(table.end(), o.extraSessions.begin(), o.extraSessions.end());
  return table;
}

// The host's own namespace is the one PID 1 lives in. Where PID 1's namespace cannot be read
// (some sandboxes hide it), only a namespace named under /var/run/netns (one that `ip netns`
// made, as tools/vlan does) counts as safe.
bool inHostNetns(std::string* why) {
  // The struct keyword is needed because the function stat() hides the type of the same name.
  struct stat self {
  }, init{};
  // A doubtful case counts as the host: each path that returns true fills in why, and a caller
  // that gets false must not read it.
  if (::stat("/proc/self/ns/net", &self) != 0) {
    *why = "cannot read this process's network namespace";
    return true;
  }
  if (::stat("/proc/1/ns/net", &init) == 0) {
    // A namespace is identified by inode and device together, as an inode number means something
    // on its own device alone.
    if (self.st_ino == init.st_ino && self.st_dev == init.st_dev) {
      *why = "this is the host's own network namespace";
      return true;
    }
    return false;
  }
  if (DIR* d = ::opendir("/var/run/netns")) {
    bool named = false;
    while (dirent* e = ::readdir(d)) {
      struct stat ns {};
      std::string path = std::string("/var/run/netns/") + e->d_name;
      if (e->d_name[0] != '.' && ::stat(path.c_str(), &ns) == 0 && ns.st_ino == self.st_ino &&
          ns.st_dev == self.st_dev)
        named = true;
    }
    ::closedir(d);
    if (named) return false;
  }
  *why = "PID 1's network namespace cannot be read and this one is not a named namespace";
  return true;
}

int makeImage(const Options& o) {
  auto img = fwimage::build(o.image);
  std::ofstream f(o.imageOut, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
  // One check is enough for both steps: a failed open leaves the stream in a failed state, in
  // which write() does nothing.
  if (!f) {
    std::fprintf(stderr, "gatewayd: cannot write %s\n", o.imageOut.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parseOptions(argc, argv);
  // Building an image touches no network, so it is done before the namespace check and works on
  // the host.
  if (!o.imageOut.empty()) return makeImage(o);

  std::string why;
  if (!o.allowHostNetns && inHostNetns(&why)) {
    std::fprintf(stderr,
                 "gatewayd: refusing to start: %s. gatewayd broadcasts on every interface it "
                 "sees; run it inside the virtual LAN (tools/vlan) or pass --allow-host-netns.\n",
                 why.c_str());
    return 3;
  }

  // Read once, so that all the gateways start from the same moment.
  int64_t now = monotonicMs();
  std::vector<std::unique_ptr<Gateway>> gateways;
  for (int k = o.index; k < o.index + o.gateways; ++k) {
    auto gw = std::make_unique<Gateway>(k, factoryRecord(o, k), o.fwMajor, o.fwMinor,
                                        usersFor(o, k), sessionsFor(o), o.settings, now);
    if (!gw->loadState(&why)) {
      std::fprintf(stderr, "gatewayd: refusing the state folder: %s\n", why.c_str());
      return 2;
    }
    gateways.push_back(std::move(gw));
  }
  // The result is not looked at, so a folder that already exists passes. mkdir makes the last part
  // of the path alone; its parents must be there.
  if (!o.settings.stateDir.empty()) ::mkdir(o.settings.stateDir.c_str(), 0755);

  // The vector is moved away here, which is why the log line below takes the count from the
  // options.
  GatewayServer server(std::move(gateways), o.port, o.seed, o.verbose);
  std::string err;
  if (!server.open(&err)) {
    std::fprintf(stderr, "gatewayd: %s\n", err.c_str());
    return 1;
  }
  // Zeroed flags mean no SA_RESTART, so a blocking call hit by a signal can return with EINTR and
  // its caller can look at g_stop. Until this point SIGTERM and SIGINT keep their default action
  // and end the process.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  // Writing to a closed pipe, such as a log reader that has gone away, then fails with an error
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (o.verbose)
    std::fprintf(stderr, "gatewayd: serving %d gateway(s) on port %u\n", o.gateways, o.port);
  return server.run(&g_stop);
}
