// vornet: find gateways and read their LAN users from a shell, through Vornet_lib on the
// headless platform loop; the other verbs live in ConfigCommand and UpgradeCommand, the
// options of all of them in Options, their JSON in Json.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/vornet/ConfigCommand.h"
#include "cli/vornet/GatewayFanOut.h"
#include "cli/vornet/GatewayLink.h"
#include "cli/vornet/Json.h"
#include "cli/vornet/Options.h"
#include "cli/vornet/UpgradeCommand.h"
#include "config/ConfigValues.h"
#include "config/TextEncoding.h"
#include "core/exchange/ExchangeTiming.h"
#include "core/exchange/RxBuf.h"
#include "core/exchange/SetupExchange.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Window.h"

namespace {

// Exit statuses; the others are written as numbers where they arise.
constexpr int kOk = 0;
constexpr int kNoAnswer = 1;
constexpr int kIncomplete = 4;
constexpr int kCouldNotSend = 5;

constexpr plat::UINT kDiscoveryPeriodMs = exchange::kFindDiscoveryMs;
// The longest one gateway's paging may take.
constexpr int kPagingLimitMs = 30000;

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

std::string tableText(const std::string& s) { return vornet::terminalText(s); }
using vornet::aliasText;
using vornet::ipText;
using vornet::macText;
using vornet::parseMac;

// `s` padded with spaces to `width` characters (UTF-8 counted by characters, not bytes).
std::string padded(const std::string& s, std::size_t width) {
  std::size_t chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  return chars >= width ? s : s + std::string(width - chars, ' ');
}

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
  char why[256] = {};
  const int reason = notFoundReason(why, sizeof why);
  const int rc =
      reason == kReasonNoInterface || reason == kReasonSendFailed ? kCouldNotSend : kNoAnswer;
  std::fprintf(stderr, "vornet: %s\n", what);
  if (reason != kReasonNone) std::fprintf(stderr, "vornet: %s\n", why);
  vornet::report().note(rc, reason != kReasonNone ? std::string(what) + ": " + why : what);
  return rc;
}

int cmdDiscover(CliWindow& w, int rounds, bool json) {
  discover(w, rounds);
  auto list = devices();
  if (json) {
    for (const auto& d : list)
      vornet::report().add(vornet::gatewayIdentity(d))["firmware"] = fwText(d);
  } else {
    if (!list.empty()) std::printf("%-20s  %-15s  %-17s  %s\n", "NAME", "IP", "LAN MAC", "FW");
    for (const auto& d : list)
      std::printf("%s  %-15s  %-17s  %s\n", padded(tableText(aliasText(d)), 20).c_str(),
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

// Pages one gateway's users into its report entry (or a table).
int pageUsers(CliWindow& w, const device_info& gw, bool json) {
  ThisDevice_mem = gw;
  // The first page is asked for as the user list dialog asks for it; the library pages on.
  Remove_usrBrowseList();
  w.setup.startUserPaging();
  w.pagingDone = false;
  plat::runUntil([&] { return w.pagingDone; }, kPagingLimitMs);
  plat::killTimer(&w, TIMER_USER_PAGE);

  // The library leaves the lease clock in the first word once the list has ended; if the
  // paging gave up instead, the buffer still holds the last request.
  const std::optional<std::uint32_t> clock = exchange::leaseClock();
  const bool clockKnown = clock.has_value();
  const bool complete = pagingComplete(w.pagingDone, clockKnown);
  std::string clockText = clockKnown ? std::to_string(*clock) : "unknown";
  std::vector<const usrlist*> users;
  for (POSITION pos = usrBrowseList_HEAD(); pos;) users.push_back(usrBrowseList_Next(&pos));
  if (json) {
    vornet::Json list = vornet::Json::array();
    for (const usrlist* u : users)
      list.push_back(vornet::Json{
          {"name",
           text::toUtf8(std::string(u->hostName, strnlen(u->hostName, sizeof u->hostName)))},
          {"ip", hostOrderIpText(u->ipAddr)},
          {"mac", macText(u->macAddr)},
          {"flags", u->state},
          {"lease_end", u->leaseEnd},
          {"valid", u->valid}});
    vornet::Json& e = vornet::report().entry(gw);
    e["lease_clock"] = clockKnown ? vornet::Json(*clock) : vornet::Json();
    e["complete"] = complete;
    e["users"] = list;
  } else {
    std::printf("%s\n", vornet::gatewayLabel(gw).c_str());
    std::printf("%-16s  %-15s  %-17s  %-6s  %s\n", "HOST", "IP", "MAC", "FLAGS", "LEASE END");
    for (const usrlist* u : users)
      std::printf("%s  %-15s  %-17s  0x%04x  %u\n",
                  padded(tableText(text::toUtf8(
                             std::string(u->hostName, strnlen(u->hostName, sizeof u->hostName)))),
                         16)
                      .c_str(),
                  hostOrderIpText(u->ipAddr).c_str(), macText(u->macAddr).c_str(), u->state,
                  u->leaseEnd);
    std::printf("%zu users, lease clock %s%s\n", users.size(), clockText.c_str(),
                complete ? "" : ", incomplete");
  }
  Remove_usrBrowseList();
  if (!complete)
    return vornet::report().fail(kIncomplete, "user list incomplete: the paging gave up", &gw);
  return kOk;
}

int cmdUsers(CliWindow& w, const vornet::CommandLine& o) {
  std::uint8_t wantMac[6] = {};
  if (!o.mac.empty() && !parseMac(o.mac, wantMac))
    return vornet::usageError("users", "bad MAC address '" + o.mac + "'");
  auto wantIp = o.ip.empty() ? std::optional<std::uint32_t>() : plat::net::parseDotted(o.ip);
  if (!o.ip.empty() && !wantIp) return vornet::usageError("users", "bad IP address '" + o.ip + "'");
  discover(w, o.rounds);
  auto list = devices();
  std::vector<device_info> picked;
  for (const auto& d : list) {
    if (!o.mac.empty() && std::memcmp(d.protected_info.LAN_node_addr, wantMac, 6) != 0) continue;
    if (wantIp && std::memcmp(d.lan_port.ip_addr, &*wantIp, 4) != 0) continue;
    if (!o.name.empty() && aliasText(d) != o.name) continue;
    picked.push_back(d);
  }
  if (list.empty()) return noGateway("no gateway answered");
  if (picked.empty()) return vornet::report().fail(kNoAnswer, "no such gateway");
  if (!o.picks() && picked.size() > 1) {
    const std::string why =
        std::to_string(picked.size()) +
        " gateways answered: pick one with --mac, --ip or --name, or all with --all";
    return vornet::usageError("users", why);
  }
  if (!o.all) picked.resize(1);
  if (picked.size() == 1) return pageUsers(w, picked[0], o.json);
  // Every gateway's paging at once, each on a setup socket of its own (GatewayFanOut).
  w.setup.close();
  return vornet::forEachGatewayAtOnce(
      picked,
      [&](const device_info& gw, std::string&) {
        ThisDevice_mem = gw;
        CliWindow own;
        if (!own.setup.open() || !vornet::portUsable())
          return vornet::report().fail(3, "cannot open the setup socket (UDP port 777)");
        const int rc = pageUsers(own, gw, o.json);
        plat::killTimer(&own, TIMER_USER_PAGE);
        own.setup.close();
        return rc;
      },
      kIncomplete, kPagingLimitMs + 5000);
}

// vornet help [VERB...]: the verb's --help, or the overview.
int helpMain(int argc, char** argv) {
  std::string name;
  for (int i = 2; i < argc; ++i) name += (name.empty() ? "" : " ") + std::string(argv[i]);
  if (name.empty()) {
    vornet::printMainHelp(stdout);
    return kOk;
  }
  const vornet::Verb* v = vornet::findVerb(name);
  if (!v) return vornet::usageError("help", "unknown command '" + name + "'");
  vornet::printVerbHelp(*v, stdout);
  return kOk;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usage: vornet COMMAND [OPTION]... [OPERAND]...\n", stderr);
    return vornet::usageError("vornet", "no command given");
  }
  const std::string verb = argv[1];
  if (verb == "--help" || verb == "-h") {
    vornet::printMainHelp(stdout);
    return kOk;
  }
  if (verb == "--version") {
    std::printf("vornet %s\n", VORNET_VERSION);
    return kOk;
  }
  if (verb == "help") return helpMain(argc, argv);
  if (verb == "config") return vornet::configMain(argc - 1, argv + 1);
  if (verb == "reset") return vornet::resetMain(argc - 1, argv + 1);
  if (verb == "wan") return vornet::wanMain(argc - 1, argv + 1);
  if (verb == "sessions") return vornet::sessionsMain(argc - 1, argv + 1);
  if (verb == "upgrade") return vornet::upgradeMain(argc - 1, argv + 1);
  const vornet::Verb* verbEntry = vornet::findVerb(verb);
  if (!verbEntry || (verb != "discover" && verb != "users"))
    return vornet::usageError("vornet", "unknown command '" + verb + "'");
  vornet::CommandLine o;
  if (int rc = vornet::parseCommandLine(*verbEntry, argc - 1, argv + 1, o); rc >= 0) return rc;
  vornet::report().json = o.json;
  if (!o.operands.empty()) return vornet::usageError(verb, verb + " takes no operands");
  if (!o.interface.empty()) setInterfaceChoice(o.interface.c_str());

  plat::bindToCurrentThread();
  CliWindow w;
  if (!w.setup.open() || !vornet::portUsable())
    return vornet::report().fail(3, "cannot open the setup socket (UDP port 777)");
  int rc = verb == "discover" ? cmdDiscover(w, o.rounds, o.json) : cmdUsers(w, o);
  plat::killTimer(&w, TIMER_USER_PAGE);
  w.setup.close();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Known before the options are parsed, so that a usage error is a document too.
  for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (!std::strcmp(argv[i], "--json")) vornet::report().json = true;
  const int rc = run(argc, argv);
  vornet::report().print();
  return rc;
}
