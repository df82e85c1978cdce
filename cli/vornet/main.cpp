// vornet: find gateways and read their LAN users from a shell, through Vornet_lib on the
// headless platform loop.
//
//   vornet discover [--json] [--rounds N] [--interface NAME|ADDRESS]
//   vornet users [--mac MAC | --ip A.B.C.D] [--json] [--rounds N] [--interface NAME|ADDRESS]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/vornet/ConfigCommand.h"
#include "cli/vornet/GatewayLink.h"
#include "cli/vornet/UpgradeCommand.h"
#include "config/ConfigValues.h"
#include "core/exchange/RxBuf.h"
#include "core/exchange/SetupExchange.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Window.h"

namespace {

const char kUsage[] = R"(Usage: vornet discover [--json] [--rounds N] [--interface NAME|ADDRESS]
       vornet users [--mac MAC | --ip A.B.C.D] [--json] [--rounds N] [--interface NAME|ADDRESS]
       vornet config get|diff|set|restore|fields ...   (vornet config --help)
       vornet reset [--mac MAC | --ip A.B.C.D | --name NAME | --all] [--yes]
       vornet wan [--mac MAC | --ip A.B.C.D | --name NAME | --all] [--json]
       vornet sessions [--mac MAC | --ip A.B.C.D | --name NAME | --all] [--json]
       vornet upgrade IMAGE [--mac MAC | --ip A.B.C.D | --name NAME | --all] [--json]
                                                         (vornet upgrade --help)

discover   broadcast discovery requests and list the gateways that answer
           (name, IP address, LAN MAC, firmware version); at most 30 are kept
users      find the gateways, pick one (the first, or the one given by --mac or --ip)
           and list its LAN users page by page, with the gateway's lease clock
--json     print JSON instead of a table
--rounds N discovery requests to send, 200 ms apart (default 3)
--interface NAME|ADDRESS
           send through this interface only (a name such as eth1, or one of its
           addresses) and list only the gateways that answer there; by default every
           interface that is up and can broadcast is used (VORNET_HOST_ADDR, when it
           names an interface, stands for this option)
--version  print the version and exit
Names are printed as they arrive, except that in a table every byte outside printable
ASCII is written as \xNN (and '"' and '\' with a backslash before them), so that a name
cannot drive the terminal.
When no gateway answers, the reason is printed on stderr when one is known: no IPv4
interface is up, every send failed, port 777 is held by another program, or replies
came from gateways on another subnet.
Exit status: 0 on success, 1 when no gateway (or not the one asked for) answered, 2 on
bad usage, 3 when the setup socket could not be opened, 4 when the user list is
incomplete (the paging gave up before the gateway's last page; the users read are listed),
5 when the requests could not be sent (no IPv4 interface is up, or every send failed).
upgrade adds 14 (the gateway never asked for the image), 15 (the gateway reported an error)
and 16 (the TFTP transfer broke off); see vornet upgrade --help.
)";

// Exit statuses; the others are written as numbers where they arise.
constexpr int kOk = 0;
constexpr int kNoAnswer = 1;
constexpr int kIncomplete = 4;
constexpr int kCouldNotSend = 5;

constexpr plat::UINT kDiscoveryPeriodMs = 200;

// The window that owns the setup socket: replies are filed by the library, user-list
// retries are driven by timer 1129 as the user list dialog does it.
class CliWindow : public plat::Window {
 public:
  CliWindow() {
    setup.setErrorReport([] { std::fprintf(stderr, "vornet: Async Datagram error!\n"); });
  }
  exchange::SetupExchange setup{this};
  bool pagingDone = false;

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (msg == WM_SETUP_SOCKET) {
      setup.onNotification(wParam, lParam);
    } else if (msg == plat::WM_TIMER) {
      if (wParam != TIMER_USER_PAGE)
        plat::killTimer(this, static_cast<plat::UINT>(wParam));
      else if (setup.userPageTick() == exchange::PageTick::Ended)
        pagingDone = true;
    }
    return 0;
  }
};

// The same escapes as the fleet commands use.
std::string jsonString(const std::string& s) { return jsonQuote(s); }
std::string tableText(const std::string& s) { return vornet::terminalText(s); }
using vornet::aliasText;
using vornet::ipText;
using vornet::macText;
using vornet::parseMac;

std::string hostOrderIpText(std::uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

std::string fwText(const device_info& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%02d", d.fwMajor, d.fwMinor);
  return buf;
}

// Sends `rounds` discovery broadcasts 200 ms apart and lets replies come in for another 400 ms.
void discover(CliWindow& w, int rounds) {
  Del_deviceList();
  for (int i = 0; i < rounds; ++i) {
    w.setup.sendCommand(CMD_DISCOVER, false);
    plat::runUntil([] { return false; }, kDiscoveryPeriodMs);
  }
  plat::runUntil([] { return false; }, 400);
  char full[96] = {};
  if (deviceListIncomplete(full, sizeof full)) std::fprintf(stderr, "vornet: %s\n", full);
}

std::vector<device_info> devices() {
  std::vector<device_info> list(DEVICE_SLOTS);
  list.resize(static_cast<std::size_t>(copyDeviceList(list.data(), DEVICE_SLOTS)));
  return list;
}

// Nobody answered: says so, with the reason when the library knows one, once for the whole
// discovery. "Could not send" has a status of its own.
int noGateway(const char* what) {
  std::fprintf(stderr, "vornet: %s\n", what);
  char why[256] = {};
  const int reason = notFoundReason(why, sizeof why);
  if (reason != kReasonNone) std::fprintf(stderr, "vornet: %s\n", why);
  return reason == kReasonNoInterface || reason == kReasonSendFailed ? kCouldNotSend : kNoAnswer;
}

int cmdDiscover(CliWindow& w, int rounds, bool json) {
  discover(w, rounds);
  auto list = devices();
  if (json) {
    std::printf("[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& d = list[i];
      std::printf("%s\n  {\"name\": %s, \"ip\": \"%s\", \"mac\": \"%s\", \"firmware\": \"%s\"}",
                  i ? "," : "", jsonString(aliasText(d)).c_str(),
                  ipText(d.lan_port.ip_addr).c_str(),
                  macText(d.protected_info.LAN_node_addr).c_str(), fwText(d).c_str());
    }
    std::printf("%s]\n", list.empty() ? "" : "\n");
  } else {
    if (!list.empty()) std::printf("%-20s  %-15s  %-17s  %s\n", "NAME", "IP", "LAN MAC", "FW");
    for (const auto& d : list)
      std::printf("%-20s  %-15s  %-17s  %s\n", tableText(aliasText(d)).c_str(),
                  ipText(d.lan_port.ip_addr).c_str(),
                  macText(d.protected_info.LAN_node_addr).c_str(), fwText(d).c_str());
  }
  if (list.empty()) return noGateway("no gateway answered");
  return 0;
}

// The list is complete when the paging ended by itself with the gateway's last page, which
// brings the lease clock; a paging that ran out of retries, or of time, gave up.
bool pagingComplete(bool pagingEnded, bool clockKnown) {
  return pagingEnded && clockKnown && !usrBrowseList_IsIncomplete();
}

int cmdUsers(CliWindow& w, int rounds, bool json, const std::string& mac, const std::string& ip) {
  std::uint8_t wantMac[6] = {};
  if (!mac.empty() && !parseMac(mac, wantMac)) {
    std::fprintf(stderr, "vornet: bad MAC address '%s'\n", mac.c_str());
    return 2;
  }
  auto wantIp = ip.empty() ? std::optional<std::uint32_t>() : plat::net::parseDotted(ip);
  if (!ip.empty() && !wantIp) {
    std::fprintf(stderr, "vornet: bad IP address '%s'\n", ip.c_str());
    return 2;
  }
  discover(w, rounds);
  const device_info* pick = nullptr;
  auto list = devices();
  for (const auto& d : list) {
    if (!mac.empty() && std::memcmp(d.protected_info.LAN_node_addr, wantMac, 6) != 0) continue;
    if (wantIp && std::memcmp(d.lan_port.ip_addr, &*wantIp, 4) != 0) continue;
    pick = &d;
    break;
  }
  if (!pick) {
    if (list.empty()) return noGateway("no gateway answered");
    std::fprintf(stderr, "vornet: no such gateway\n");
    return kNoAnswer;
  }
  ThisDevice_mem = *pick;

  // The first page is asked for as the user list dialog asks for it; the library pages on.
  Remove_usrBrowseList();
  w.setup.startUserPaging();
  w.pagingDone = false;
  plat::runUntil([&] { return w.pagingDone; }, 30000);

  // The library leaves the lease clock in the first word once the list has ended; if the
  // paging gave up instead, the buffer still holds the last request.
  const std::optional<std::uint32_t> clock = exchange::leaseClock();
  const bool clockKnown = clock.has_value();
  const bool complete = pagingComplete(w.pagingDone, clockKnown);
  std::string clockText = clockKnown ? std::to_string(*clock) : "unknown";
  std::vector<const usrlist*> users;
  for (POSITION pos = usrBrowseList_HEAD(); pos;) users.push_back(usrBrowseList_Next(&pos));
  if (json) {
    std::printf("{\"gateway\": %s, \"leaseClock\": %s, \"incomplete\": %s, \"users\": [",
                jsonString(aliasText(*pick)).c_str(), clockKnown ? clockText.c_str() : "null",
                complete ? "false" : "true");
    for (std::size_t i = 0; i < users.size(); ++i) {
      const usrlist* u = users[i];
      std::printf(
          "%s\n  {\"name\": %s, \"ip\": \"%s\", \"mac\": \"%s\", \"flags\": %u, "
          "\"leaseEnd\": %u, \"valid\": %u}",
          i ? "," : "", jsonString(u->hostName).c_str(), hostOrderIpText(u->ipAddr).c_str(),
          macText(u->macAddr).c_str(), u->state, u->leaseEnd, u->valid);
    }
    std::printf("%s]}\n", users.empty() ? "" : "\n");
  } else {
    std::printf("%-16s  %-15s  %-17s  %-6s  %s\n", "HOST", "IP", "MAC", "FLAGS", "LEASE END");
    for (const usrlist* u : users)
      std::printf("%-16s  %-15s  %-17s  0x%04x  %u\n", tableText(u->hostName).c_str(),
                  hostOrderIpText(u->ipAddr).c_str(), macText(u->macAddr).c_str(), u->state,
                  u->leaseEnd);
    std::printf("%zu users, lease clock %s%s\n", users.size(), clockText.c_str(),
                complete ? "" : ", incomplete");
  }
  Remove_usrBrowseList();
  if (!complete) {
    std::fprintf(stderr, "vornet: user list incomplete: the paging gave up\n");
    return kIncomplete;
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("vornet %s\n", VORNET_VERSION);
    return 0;
  }
  std::string verb = argv[1];
  if (verb == "config") return vornet::configMain(argc - 1, argv + 1);
  if (verb == "reset") return vornet::resetMain(argc - 1, argv + 1);
  if (verb == "wan") return vornet::wanMain(argc - 1, argv + 1);
  if (verb == "sessions") return vornet::sessionsMain(argc - 1, argv + 1);
  if (verb == "upgrade") return vornet::upgradeMain(argc - 1, argv + 1);
  bool json = false;
  int rounds = 3;
  std::string mac, ip;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
      if (rounds < 1 || rounds > 100) {
        std::fprintf(stderr, "vornet: --rounds takes 1 to 100\n");
        return 2;
      }
    } else if (a == "--interface" && i + 1 < argc && *argv[i + 1]) {
      setInterfaceChoice(argv[++i]);
    } else if (a == "--mac" && i + 1 < argc && verb == "users") {
      mac = argv[++i];
    } else if (a == "--ip" && i + 1 < argc && verb == "users") {
      ip = argv[++i];
    } else {
      std::fprintf(stderr, "vornet: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (verb != "discover" && verb != "users") {
    std::fprintf(stderr, "vornet: unknown command '%s'\n%s", verb.c_str(), kUsage);
    return 2;
  }

  plat::bindToCurrentThread();
  CliWindow w;
  if (!w.setup.open() || !vornet::portUsable()) {
    std::fprintf(stderr, "vornet: cannot open the setup socket (UDP port 777)\n");
    return 3;
  }
  int rc = verb == "discover" ? cmdDiscover(w, rounds, json) : cmdUsers(w, rounds, json, mac, ip);
  plat::killTimer(&w, TIMER_USER_PAGE);
  w.setup.close();
  return rc;
}
