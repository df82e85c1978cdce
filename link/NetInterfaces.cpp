// The interface choice, the arrival of each gateway's reply and what the last setup socket's
// exchange saw, for the reason shown when nothing was found.
#include "link/NetInterfaces.h"

#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "link/LinkInternal.h"
#include "platform/Socket.h"

using namespace vornet::link;

namespace {

// The choice and the report have a lock of their own: the sends that read the choice run
// under linkMutex() (SendCommand, the paging).
std::mutex g_netMutex;
std::string g_choice;
// The interfaces as each open setup socket found them: read once per socket, so that a send
// costs no more than its sendmsg calls (the workers send between timed sleeps), and an
// interface that came up is used from the next socket, the next Find Device, on.
std::map<plat::SOCKET, std::vector<plat::net::Interface>> g_interfaces;

struct Report {
  int broadcasts = 0;  // broadcast requests sent
  int delivered = 0;   // of which one interface at least took it
  bool noInterface = false;
  int lastError = 0;
  int bindError = 0;
  std::optional<plat::net::PortHolder> holder;
  int unrouted = 0;  // addressed requests sent through every interface
  std::uint8_t unroutedMac[6] = {};
  int foreign = 0;  // replies not filed: they came in outside the choice
  std::uint32_t foreignFrom = 0;
  std::string foreignIf;
};
Report g_report;
// The last TFTP request socket's bind (its own lock: the upgrade opens it beside a setup socket).
int g_tftpBindError = 0;
std::optional<plat::net::PortHolder> g_tftpHolder;

// The operator's text for a bind that failed on `port`.
int portProblemText(std::uint16_t port, int error,
                    const std::optional<plat::net::PortHolder>& holder, std::string* why) {
  const std::string p = std::to_string(port);
  if (error == plat::net::WSAEADDRINUSE) {
    *why = "Port " + p + " is held by another program";
    if (holder) *why += ": " + holder->name + " (pid " + std::to_string(holder->pid) + ")";
    return kReasonPortHeld;
  }
  if (error == plat::net::WSAEACCES) {
    *why = "port " + p + " needs root or the capability cap_net_bind_service: see README";
    return kReasonNoPermission;
  }
  if (error != 0) {
    *why = "Port " + p + " cannot be bound: " + plat::net::errorText(error);
    return kReasonPortHeld;
  }
  return kReasonNone;
}

bool matches(const plat::net::Interface& i, const std::string& choice) {
  return i.name == choice || plat::net::dotted(i.addr) == choice;
}

// The choice in force: the one set, else VORNET_HOST_ADDR when it names a present interface.
std::string effectiveChoice(const std::vector<plat::net::Interface>& all) {
  std::string choice;
  {
    std::lock_guard lock(g_netMutex);
    choice = g_choice;
  }
  if (!choice.empty()) return choice;
  const char* env = std::getenv("VORNET_HOST_ADDR");
  if (!env || !*env) return {};
  for (const auto& i : all)
    if (matches(i, env)) return env;
  return {};
}

void copyText(const std::string& s, char* text, int size) {
  if (!text || size <= 0) return;
  std::snprintf(text, static_cast<std::size_t>(size), "%s", s.c_str());
}

}  // namespace

namespace vornet::link {

void rememberInterfaces(plat::SOCKET s) {
  auto all = plat::net::interfaces();
  std::lock_guard lock(g_netMutex);
  g_interfaces[s] = std::move(all);
}

void forgetInterfaces(plat::SOCKET s) {
  std::lock_guard lock(g_netMutex);
  g_interfaces.erase(s);
}

namespace {

std::vector<plat::net::Interface> interfacesOf(plat::SOCKET s) {
  {
    std::lock_guard lock(g_netMutex);
    auto it = g_interfaces.find(s);
    if (it != g_interfaces.end()) return it->second;
  }
  return plat::net::interfaces();
}

}  // namespace

std::vector<plat::net::Interface> chosenInterfaces(plat::SOCKET s) {
  auto all = interfacesOf(s);
  const std::string choice = effectiveChoice(all);
  if (choice.empty()) return all;
  std::erase_if(all, [&](const plat::net::Interface& i) { return !matches(i, choice); });
  return all;
}

bool acceptArrival(plat::SOCKET s, const plat::net::Arrival& a) {
  if (a.ifIndex == 0) return true;
  const auto all = interfacesOf(s);
  const std::string choice = effectiveChoice(all);
  if (choice.empty()) return true;
  for (const auto& i : all)
    if (i.index == a.ifIndex && matches(i, choice)) return true;
  return false;
}

DeviceArrival makeArrival(const plat::net::Arrival& a, std::uint32_t from) {
  DeviceArrival d;
  d.ifIndex = a.ifIndex;
  d.localAddr = a.localAddr;
  d.fromAddr = from;
  char name[IF_NAMESIZE] = {};
  if (a.ifIndex != 0 && if_indextoname(a.ifIndex, name))
    std::snprintf(d.ifName, sizeof d.ifName, "%s", name);
  return d;
}

void resetReport() {
  std::lock_guard lock(g_netMutex);
  g_report = {};
}

void noteBroadcast(const plat::net::FanOut& f, bool noInterface) {
  std::lock_guard lock(g_netMutex);
  ++g_report.broadcasts;
  if (f.sent > 0) {
    ++g_report.delivered;
    return;
  }
  if (noInterface) g_report.noInterface = true;
  g_report.lastError = f.lastError;
}

void noteBind(int error) {
  std::lock_guard lock(g_netMutex);
  g_report.bindError = error;
  if (error == plat::net::WSAEADDRINUSE) g_report.holder = plat::net::udpPortHolder(SETUP_PORT);
}

void noteForeign(const DeviceArrival& a) {
  std::lock_guard lock(g_netMutex);
  if (g_report.foreign++ > 0) return;
  g_report.foreignFrom = a.fromAddr;
  g_report.foreignIf = a.ifName;
}

void noteUnrouted(const std::uint8_t* mac) {
  std::lock_guard lock(g_netMutex);
  if (g_report.unrouted++ == 0) std::memcpy(g_report.unroutedMac, mac, 6);
}

void noteRouted(const std::uint8_t* mac) {
  std::lock_guard lock(g_netMutex);
  if (g_report.unrouted > 0 && std::memcmp(g_report.unroutedMac, mac, 6) == 0)
    g_report.unrouted = 0;
}

void noteTftpBind(int error) {
  std::optional<plat::net::PortHolder> holder;
  if (error == plat::net::WSAEADDRINUSE) holder = plat::net::udpPortHolder(TFTP_PORT);
  std::lock_guard lock(g_netMutex);
  g_tftpBindError = error;
  g_tftpHolder = holder;
}

}  // namespace vornet::link

std::uint32_t pcAddressFor(const device_info* dev) {
  if (dev) {
    DeviceArrival a;
    std::lock_guard lock(linkMutex());
    if (arrivalOfLocked(*dev, &a) && a.localAddr != 0) return a.localAddr;
  }
  return plat::net::hostAddress().value_or(0);
}

void setInterfaceChoice(const char* nameOrAddress) {
  std::lock_guard lock(g_netMutex);
  g_choice = nameOrAddress ? nameOrAddress : "";
}

void interfaceChoice(char* text, int size) {
  std::lock_guard lock(g_netMutex);
  copyText(g_choice, text, size);
}

int notFoundReason(char* text, int size) {
  Report r;
  {
    std::lock_guard lock(g_netMutex);
    r = g_report;
  }
  std::string why;
  int kind = kReasonNone;
  if (r.broadcasts > 0 && r.delivered == 0 && r.noInterface) {
    kind = kReasonNoInterface;
    why = "No IPv4 interface is up";
    std::lock_guard lock(g_netMutex);
    if (!g_choice.empty()) why += " (chosen: " + g_choice + ")";
  } else if (r.broadcasts > 0 && r.delivered == 0) {
    kind = kReasonSendFailed;
    why = "Every send failed: " + plat::net::errorText(r.lastError);
  } else if (r.bindError != 0) {
    kind = portProblemText(SETUP_PORT, r.bindError, r.holder, &why);
  } else if (r.foreign > 0) {
    kind = kReasonOtherSubnet;
    why = "Replies were seen from gateways on another subnet (" + plat::net::dotted(r.foreignFrom) +
          (r.foreignIf.empty() ? "" : " on " + r.foreignIf) + ")";
  }
  copyText(why, text, size);
  return kind;
}

int setupPortProblem(char* text, int size) {
  int error;
  std::optional<plat::net::PortHolder> holder;
  {
    std::lock_guard lock(g_netMutex);
    error = g_report.bindError;
    holder = g_report.holder;
  }
  std::string why;
  const int kind = portProblemText(SETUP_PORT, error, holder, &why);
  copyText(why, text, size);
  return kind;
}

int tftpPortProblem(char* text, int size) {
  int error;
  std::optional<plat::net::PortHolder> holder;
  {
    std::lock_guard lock(g_netMutex);
    error = g_tftpBindError;
    holder = g_tftpHolder;
  }
  std::string why;
  const int kind = portProblemText(TFTP_PORT, error, holder, &why);
  copyText(why, text, size);
  return kind;
}

int unroutedRequests(char* text, int size) {
  Report r;
  {
    std::lock_guard lock(g_netMutex);
    r = g_report;
  }
  std::string why;
  if (r.unrouted > 0) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", r.unroutedMac[0],
                  r.unroutedMac[1], r.unroutedMac[2], r.unroutedMac[3], r.unroutedMac[4],
                  r.unroutedMac[5]);
    why = std::string(mac) +
          " has not answered a discovery here: its requests went out through every interface";
  }
  copyText(why, text, size);
  return r.unrouted;
}
