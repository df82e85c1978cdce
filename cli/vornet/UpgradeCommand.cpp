/*
 * Upgrades the firmware of one or more gateways, one after another, and reports the version before
 * and after. upgradeMain() checks the arguments, discovers and filters the gateways, and gives
 * each a fresh UpgradeWindow; a last discovery reads the new versions. Inside the window a request
 * goes out on the setup socket, and the message loop then feeds the TFTP engine and the upgrade
 * sequence until one of them ends the run. Their callbacks only record the outcome and update
 * UpgradeProgress; run() turns the outcome into an exit status.
 */
#include "cli/vornet/UpgradeCommand.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/vornet/ConfigCommand.h"
#include "cli/vornet/GatewayLink.h"
#include "cli/vornet/Json.h"
#include "cli/vornet/Options.h"
#include "config/ConfigValues.h"
#include "core/exchange/RxBuf.h"
#include "core/exchange/SetupExchange.h"
#include "core/firmware/TftpEngine.h"
#include "core/firmware/TftpNotification.h"
#include "core/firmware/UpgradeRequest.h"
#include "core/firmware/UpgradeSequence.h"
#include "core/firmware/UpgradeSockets.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

namespace vornet {
namespace {

constexpr int kPathMax = 127;  // as the dialog's path field

// Progress of one gateway's upgrade on stderr.
class UpgradeProgress {
 public:
  UpgradeProgress(std::string label, bool quiet)
      : m_label(std::move(label)), m_terminal(::isatty(2) == 1), m_quiet(quiet) {}
  ~UpgradeProgress() { endLine(); }
  // A phase without a measure: the wait for the gateway's request.
  void phase(const std::string& what) {
    if (m_quiet) return;
    endLine();
    // With no phase name draw() does nothing, so steps that arrive before the next start() stay
    // invisible.
    m_phase.clear();
    std::fprintf(stderr, "vornet: %s: %s\n", m_label.c_str(), what.c_str());
    std::fflush(stderr);
  }
  // A phase measured in `high` steps: the transfer's blocks, the programming's cycles.
  void start(const std::string& what, std::int64_t high) {
    m_phase = what;
    // At least 1, because draw() divides by it.
    m_high = high > 0 ? high : 1;
    m_pos = 0;
    // No real quarter is -1, so the opening 0% is printed as a line when stderr is not a terminal.
    m_lastQuarter = -1;
    draw();
  }
  void complete() { step(m_high - m_pos); }
  void step(std::int64_t n = 1) {
    if (n <= 0) return;
    // Capped at the range, so surplus steps cannot show more than 100%.
    m_pos = std::min(m_pos + n, m_high);
    draw();
  }
  // A status text of the gateway's, always on a line of its own.
  void status(const std::string& text) {
    // Only a direct repeat is dropped: the texts A, A, B, A give three lines.
    if (m_quiet || text == m_lastStatus) return;
    m_lastStatus = text;
    endLine();
    std::fprintf(stderr, "vornet: %s: %s\n", m_label.c_str(), text.c_str());
    std::fflush(stderr);
  }

 private:
  void draw() {
    if (m_quiet || m_phase.empty()) return;
    const int pct = static_cast<int>(m_pos * 100 / m_high);
    if (m_terminal) {
      std::fprintf(stderr, "\r\x1b[Kvornet: %s: %s %3d%%", m_label.c_str(), m_phase.c_str(), pct);
      m_drawn = true;
    } else if (pct / 25 != m_lastQuarter) {
      m_lastQuarter = pct / 25;
      std::fprintf(stderr, "vornet: %s: %s %d%%\n", m_label.c_str(), m_phase.c_str(), pct);
    }
    std::fflush(stderr);
  }
  void endLine() {
    if (m_drawn) std::fputc('\n', stderr);
    m_drawn = false;
  }
  std::string m_label, m_phase, m_lastStatus;
  bool m_terminal, m_quiet, m_drawn = false;
  std::int64_t m_pos = 0, m_high = 1;
  int m_lastQuarter = -1;
};

// The window of one upgrade: the setup socket, port 69 and the data socket, with the TFTP
// engine and the upgrade sequence driven as the dialog drives them, on the headless loop.
class UpgradeWindow : public plat::Window, private UpgradePort {
 public:
  // The hooks run inside the engine, so they only set flags, stop timers or move the progress;
  // run() notices the stop when its wait checks m_stopped.
  explicit UpgradeWindow(UpgradeProgress& progress)
      : m_progress(progress),
        m_engine(m_sockets, m_files, this,
                 TftpEngine::Hooks{
                     [this] { stopped(); },
                     [this] {
                       plat::killTimer(this, TIMER_TFTP);
                       stopped();
                     },
                     [this](int, std::int64_t high) { m_progress.start("sending", high); },
                     [this] { m_progress.step(); },
                     [] { return false; },
                 }) {
    m_setup.setErrorReport([] { std::fprintf(stderr, "vornet: Async Datagram error!\n"); });
  }
  // Timers and sockets deliver to this window, so they are shut down before its members go. This
  // also cleans up after an open() that failed halfway.
  ~UpgradeWindow() override {
    plat::killTimer(this, TIMER_TFTP);
    plat::killTimer(this, UpgradeSequence::kTimerId);
    m_sockets.closeAll();
    m_setup.close();
    m_engine.closeFile();
  }

  // Opens the sockets, port 69 on pcAddr (network order, the address the gateway answered
  // on); the exit status on failure, else -1.
  int open(std::uint32_t pcAddr) {
    if (!m_setup.open() || !portUsable()) {
      std::fprintf(stderr, "vornet: cannot open the setup socket (UDP port 777)\n");
      return kExitSocket;
    }
    if (!m_sockets.openRequestSocketAt(pcAddr) || !portUsable(true)) {
      std::fprintf(stderr, "vornet: cannot open the TFTP socket (UDP port 69)\n");
      return kExitSocket;
    }
    return -1;
  }

  // Starts the upgrade, serves messages until it ends, and returns the exit status. Needs a
  // successful open() first.
  int run(const device_info& gw, const std::string& path) {
    ThisDevice_mem = gw;
    std::uint32_t gatewayAddr = 0;
    // Copied as bytes, so the address stays in network order.
    std::memcpy(&gatewayAddr, gw.lan_port.ip_addr, 4);
    m_engine.setGatewayAddress(gatewayAddr);
    m_sockets.setGateway(gatewayAddr);
    m_engine.setPath(path);
    m_engine.setRequestSeen(0);
    m_engine.forgetPeer();
    m_engine.setStatus(0);
    m_engine.resetRetransmission();
    m_engine.clearRetransmitCopy();
    // FW_Client_Ack lives outside this window. It is cleared before the request is sent, so that
    // an acknowledgement left from the previous gateway is not taken for this one's.
    std::atomic_ref<int>(FW_Client_Ack).store(0);
    const std::vector<std::uint8_t> req = upgradeRequestBytes(path, m_sockets.hostAddress());
    m_setup.send(req.data(), static_cast<int>(req.size()), gatewayAddr);
    plat::setTimer(this, TIMER_TFTP, 1000);
    m_progress.phase("waiting for the gateway's request");
    m_sequence.start();
    // The hour only limits one wait; the loop then waits again. What ends it is the sequence
    // finishing or a hook setting m_stopped.
    while (m_sequence.running() && !m_stopped)
      plat::runUntil([this] { return !m_sequence.running() || m_stopped; }, 3'600'000);
    // Both timers stop here because stoppedStatus() runs the message loop once more, and a late
    // tick must not drive the engine or the sequence then.
    plat::killTimer(this, TIMER_TFTP);
    plat::killTimer(this, UpgradeSequence::kTimerId);
    // Tested before m_end, which may still hold its initial value when the transfer was stopped.
    if (m_stopped) return stoppedStatus();
    switch (m_end) {
      case UpgradeEnd::Finished:
        // Finished says only that the sequence reached its end; the gateway's final code tells
        // whether the programming worked.
        return m_sequence.finalCode() == FW_STATUS_PROGRAMMING_DONE ? kExitOk : kExitGatewayError;
      case UpgradeEnd::NoRequest:
        return kExitNoRequest;
      case UpgradeEnd::NotBack:
        return kExitNotBack;
      case UpgradeEnd::Unknown:
        return kExitGatewayError;
    }
    return kExitNotBack;
  }

  // Setup socket messages go to the exchange. The rest, timer ticks included, is handed on
  // together with the engine and the sequence.
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (msg == WM_SETUP_SOCKET)
      m_setup.onNotification(wParam, lParam);
    else
      deliverUpgradeMessage(this, m_engine, m_sequence, msg, wParam, lParam);
    return 0;
  }

 private:
  // UpgradePort.
  void sendCommand(std::uint8_t command) override { m_setup.sendCommand(command, true); }
  void statusText(const std::string& text) override { m_progress.status(text); }
  void progressRange(int, std::int64_t high) override { m_progress.start("programming", high); }
  void progressSteps(int n) override { m_progress.step(n); }
  void schedule(int ms) override {
    plat::setTimer(this, UpgradeSequence::kTimerId, static_cast<unsigned>(ms));
  }
  // The last block's acknowledgement completes the transfer, whatever the range's rounding.
  void transferCompleted() override { m_progress.complete(); }
  // Records the outcome for run(). The two outcomes without a message here are those where run()
  // judges by the gateway's code or reports a gateway error.
  void ended(UpgradeEnd how) override {
    m_end = how;
    if (how != UpgradeEnd::Finished && how != UpgradeEnd::Unknown)
      m_progress.status("TFTP Client has no response!");
  }

  void stopped() {
    m_stopped = true;
    m_sequence.stop();
  }

  // The transfer stopped: the gateway may know why (an image it refused), else it broke off.
  int stoppedStatus() {
    // Cleared before asking, so that a word found afterwards comes from after this point and not
    // from earlier in the upgrade.
    exchange::clearFwStatusWord();
    m_setup.sendCommand(CMD_FW_STATUS, true);
    // The condition is never true, so the loop serves messages for the full 300 ms and the reply
    // can be filed.
    plat::runUntil([] { return false; }, 300);
    const std::uint16_t word = exchange::fwStatusWord();
    // 0 means no status came in, and "done" does not explain a stop; both count as a broken
    // transfer. Another word is a gateway error even when it has no text.
    if (word != 0 && word != FW_STATUS_PROGRAMMING_DONE) {
      if (std::optional<std::string> t = fwStatusText(word)) m_progress.status(*t);
      return kExitGatewayError;
    }
    std::fprintf(stderr, "vornet: %s: the TFTP transfer broke off\n",
                 gatewayLabel(ThisDevice_mem).c_str());
    return kExitTransferFailed;
  }

  // Declaration order matters: the engine is built from the sockets and files, and the sequence
  // from the engine. The progress belongs to the caller and must outlive the window.
  UpgradeProgress& m_progress;
  exchange::SetupExchange m_setup{this};
  UpgradeSockets m_sockets{this};
  bool m_stopped = false;
  UpgradeEnd m_end = UpgradeEnd::NotBack;
  DiskFiles m_files;
  TftpEngine m_engine;
  UpgradeSequence m_sequence{*this, m_engine};
};

// The PC address that faces a gateway found by the discovery: the one it answered on, kept
// before the upgrades empty the registry. 0 (with the reason printed) when that interface is
// not the one chosen with --interface.
std::uint32_t facingAddress(const device_info& d) {
  POSITION pos = deviceList_GetHeadPos();
  // `i` has to advance for skipped entries too, because deviceArrival() is asked by position in
  // the list.
  for (unsigned i = 0; pos != nullptr; ++i) {
    const device_info* e = deviceList_GetNext(&pos);
    if (e == nullptr ||
        std::memcmp(e->protected_info.LAN_node_addr, d.protected_info.LAN_node_addr, 6) != 0 ||
        std::memcmp(e->lan_port.ip_addr, d.lan_port.ip_addr, 4) != 0)
      continue;
    DeviceArrival a;
    if (!deviceArrival(i, &a) || a.localAddr == 0) break;
    char choice[64] = {};
    interfaceChoice(choice, sizeof choice);
    const std::string local = plat::net::dotted(a.localAddr);
    // The choice may be an interface name or its dotted address, so the gateway is turned away
    // only when neither matches. An empty choice allows any interface.
    if (*choice && choice != std::string(a.ifName) && choice != local) {
      std::fprintf(stderr, "vornet: %s answered on %s (%s), outside --interface %s\n",
                   gatewayLabel(d).c_str(), a.ifName, local.c_str(), choice);
      return 0;
    }
    return a.localAddr;
  }
  // Filed without an arrival: the PC's own address, as the dialog takes it.
  return pcAddressFor(&d);
}

// The minor number gets two digits: 2 and 5 give "2.05".
std::string fwText(const device_info& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%02d", d.fwMajor, d.fwMinor);
  return buf;
}

const char* failureText(int status) {
  switch (status) {
    case kExitSocket:
      return "the setup or TFTP socket could not be opened";
    case kExitNotBack:
      return "the gateway did not come back after programming";
    case kExitNoRequest:
      return "the gateway never asked for the image";
    case kExitGatewayError:
      return "the gateway reported an error";
    case kExitTransferFailed:
      return "the TFTP transfer broke off";
    default:
      return "the upgrade failed";
  }
}

// Writes the four bytes in network order, ready to compare with a record's ip_addr; on failure
// `out` is left alone.
bool parseIp(const std::string& s, std::uint8_t out[4]) {
  in_addr a{};
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

}  // namespace

int upgradeMain(int argc, char** argv) {
  CommandLine o;
  // 0 also ends the command here, since --help has then been printed.
  if (int rc = parseCommandLine(*findVerb("upgrade"), argc, argv, o); rc >= 0) return rc;
  report().json = o.json;
  auto usage = [](const std::string& why) { return usageError("upgrade", why); };
  if (o.operands.empty()) return usage("upgrade needs an IMAGE");
  if (o.operands.size() > 1) return usage("upgrade takes one IMAGE");
  const std::string image = o.operands[0];
  const std::string &mac = o.mac, &ip = o.ip, &name = o.name;
  const bool all = o.all, json = o.json, quiet = o.quiet, haveName = !o.name.empty();
  const int rounds = o.rounds;
  if (!o.interface.empty()) setInterfaceChoice(o.interface.c_str());
  // Counts bytes, not characters: 127 pass, 128 are refused.
  if (static_cast<int>(image.size()) > kPathMax)
    return usage("Full path with file name is too long(<=127)");
  std::uint8_t wantMac[6] = {}, wantIp[4] = {};
  if (!mac.empty() && !parseMac(mac, wantMac)) return usage("bad MAC address '" + mac + "'");
  if (!ip.empty() && !parseIp(ip, wantIp)) return usage("bad IP address '" + ip + "'");
  const bool picks = o.picks();
  // The image is only read: checked here so that nothing is sent for a path that cannot be.
  if (std::FILE* f = std::fopen(image.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return report().fail(kExitFile, "Can not access " + image);
  }

  plat::bindToCurrentThread();
  std::vector<device_info> targets;
  std::vector<std::uint32_t> facing;  // per target, the PC address it answered on
  {
    GatewayLink link;
    if (!link.open())
      return report().fail(kExitSocket, "cannot open the setup socket (UDP port 777)");
    const std::vector<device_info> found = link.discover(rounds);
    // Closed before the upgrades, as each UpgradeWindow opens the setup port itself.
    link.close();
    if (found.empty()) return report().fail(kExitNoGateway, "no gateway answered");
    for (const auto& d : found) {
      // The given options add up: with --ip and --name a gateway must match both.
      if (!mac.empty() && std::memcmp(d.protected_info.LAN_node_addr, wantMac, 6) != 0) continue;
      if (!ip.empty() && std::memcmp(d.lan_port.ip_addr, wantIp, 4) != 0) continue;
      if (haveName && aliasText(d) != name) continue;
      targets.push_back(d);
    }
    if (targets.empty()) return report().fail(kExitNoGateway, "no such gateway");
    if (!all && !picks && targets.size() > 1)
      return usage(std::to_string(targets.size()) +
                   " gateways answered: pick one with --mac, --ip or --name, or all with --all");
    // When --mac, --ip or --name matches several gateways, the first one found is taken unless
    // --all is given.
    if (!all) targets.resize(1);
    for (const auto& d : targets) facing.push_back(facingAddress(d));
  }

  int rc = kExitOk;
  std::vector<int> results;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const device_info& gw = targets[t];
    // This status stands when the gateway has no usable facing address and no window is opened.
    int one = kExitSocket;
    if (facing[t] != 0) {
      // Declared before the window, which keeps a reference to it and so has to be destroyed
      // first. Both end with each pass, freeing the ports for the next gateway.
      UpgradeProgress progress(gatewayLabel(gw), quiet);
      UpgradeWindow w(progress);
      one = w.open(facing[t]);
      if (one < 0) one = w.run(gw, image);
    }
    results.push_back(one);
    // The first failure becomes the exit status, yet the remaining gateways are still tried:
    // success, 14, 16 returns 14.
    if (rc == kExitOk) rc = one;
  }

  // Found again with the firmware it now runs.
  std::vector<device_info> again;
  {
    GatewayLink link;
    // If this fails, the new versions are merely unknown; the results and the exit status stay as
    // they are.
    if (link.open()) again = link.discover(rounds);
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const device_info& gw = targets[i];
    const device_info* now = nullptr;
    // Matched by LAN MAC alone, so a gateway that returns with another IP address is still
    // recognised.
    for (const auto& d : again)
      if (std::memcmp(d.protected_info.LAN_node_addr, gw.protected_info.LAN_node_addr, 6) == 0)
        now = &d;
    const std::string after = now ? fwText(*now) : "";
    if (json) {
      Json& e = report().entry(gw);
      e["firmware_before"] = fwText(gw);
      // Null when the gateway was not found again, where the text output shows "?".
      e["firmware"] = now ? Json(after) : Json();
      e["status"] = results[i];
      // Already told on stderr as it happened; the document carries it too.
      if (results[i] != kExitOk) report().note(results[i], failureText(results[i]), &gw);
    } else {
      // The verdict follows the upgrade's status, not the versions: loading the same firmware
      // again reads "2.05 -> 2.05  upgraded".
      std::printf("%s  %s -> %s  %s\n", gatewayLabel(gw).c_str(), fwText(gw).c_str(),
                  now ? after.c_str() : "?", results[i] == kExitOk ? "upgraded" : "failed");
    }
  }
  return rc;
}

}  // namespace vornet
