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
#include "config/ConfigValues.h"
#include "core/exchange/RxBuf.h"
#include "core/exchange/SetupExchange.h"
#include "core/firmware/TftpEngine.h"
#include "core/firmware/TftpNotification.h"
#include "core/firmware/UpgradeRequest.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

namespace vornet {
namespace {

const char kUsage[] =
    R"(Usage: vornet upgrade IMAGE [--mac MAC | --ip A.B.C.D | --name NAME | --all]
                      [--json] [--quiet] [--rounds N] [--interface NAME|ADDRESS]

Upgrades a gateway's firmware as the Upgrade Firmware dialog does: sends it the upgrade
request naming IMAGE, serves IMAGE by TFTP (port 69) while the gateway fetches it, polls the
firmware status until the gateway reports it programmed or an error, then finds the gateway
again and prints its firmware version. With --all the gateways are upgraded one after the
other. Only IMAGE is served, and only to the gateway being upgraded.
Progress and the gateway's status texts go to stderr: rewritten in place on a terminal,
plain lines otherwise (--quiet: none).
Exit status: 0 upgraded, 1 no gateway answered or none matches, 2 bad usage, 3 the setup or
TFTP socket could not be opened, 7 IMAGE unreadable, 11 the gateway did not come back after
programming, 14 the gateway never asked for the image, 15 the gateway reported an error (its
status text is printed), 16 the TFTP transfer broke off. With several gateways, the first
failure's status.
)";

constexpr int kPathMax = 127;     // as the dialog's path field
constexpr int kCycles = 200;      // programming phase: about one second each
constexpr int kRequestWaits = 5;  // seconds to wait for the gateway's TFTP request

int usage(const std::string& why) {
  std::fprintf(stderr, "vornet: %s (see vornet upgrade --help)\n", why.c_str());
  return kExitUsage;
}

int clientAck() { return std::atomic_ref<int>(FW_Client_Ack).load(); }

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
    m_phase.clear();
    std::fprintf(stderr, "vornet: %s: %s\n", m_label.c_str(), what.c_str());
    std::fflush(stderr);
  }
  // A phase measured in `high` steps: the transfer's blocks, the programming's cycles.
  void start(const std::string& what, std::int64_t high) {
    m_phase = what;
    m_high = high > 0 ? high : 1;
    m_pos = 0;
    m_lastQuarter = -1;
    draw();
  }
  void complete() { step(m_high - m_pos); }
  void step(std::int64_t n = 1) {
    if (n <= 0) return;
    m_pos = std::min(m_pos + n, m_high);
    draw();
  }
  // A status text of the gateway's, always on a line of its own.
  void status(const std::string& text) {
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
// engine driven as the dialog drives it, and the dialog's worker run on the same loop.
class UpgradeWindow : public plat::Window, private TftpTransport {
 public:
  UpgradeWindow(UpgradeProgress& progress)
      : m_progress(progress),
        m_engine(*this, m_files, this,
                 TftpEngine::Hooks{
                     [this] { m_stopped = true; },
                     [this] {
                       plat::killTimer(this, TIMER_TFTP);
                       m_stopped = true;
                     },
                     [this](int, std::int64_t high) { m_progress.start("sending", high); },
                     [this] { m_progress.step(); },
                     [] { return false; },
                 }) {
    m_setup.setErrorReport([] { std::fprintf(stderr, "vornet: Async Datagram error!\n"); });
  }
  ~UpgradeWindow() override {
    plat::killTimer(this, TIMER_TFTP);
    closeDataSocket();
    if (m_requestSocket != 0) plat::net::closeSocket(m_requestSocket);
    m_setup.close();
    m_engine.closeFile();
  }

  // Opens the sockets; the exit status on failure, else -1.
  int open() {
    if (!m_setup.open()) {
      std::fprintf(stderr, "vornet: cannot open the setup socket (UDP port 777)\n");
      return kExitSocket;
    }
    m_requestSocket = TFTP_DSocket_Open(this, &m_hostAddr);
    if (m_requestSocket == 0) {
      std::fprintf(stderr, "vornet: cannot open the TFTP socket (UDP port 69)\n");
      return kExitSocket;
    }
    return -1;
  }

  int run(const device_info& gw, const std::string& path) {
    ThisDevice_mem = gw;
    std::memcpy(&m_gatewayAddr, gw.lan_port.ip_addr, 4);
    m_engine.setGatewayAddress(m_gatewayAddr);
    m_engine.setPath(path);
    m_engine.setRequestSeen(0);
    m_engine.forgetPeer();
    m_engine.setStatus(0);
    m_engine.resetRetransmission();
    m_engine.clearRetransmitCopy();
    std::atomic_ref<int>(FW_Client_Ack).store(0);
    const std::vector<std::uint8_t> req = upgradeRequestBytes(path, m_setup.pcAddress());
    m_setup.send(req.data(), static_cast<int>(req.size()), m_gatewayAddr);
    plat::setTimer(this, TIMER_TFTP, 1000);
    m_progress.phase("waiting for the gateway's request");
    const int rc = poll();
    plat::killTimer(this, TIMER_TFTP);
    return rc;
  }

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    switch (msg) {
      case WM_SETUP_SOCKET:
        m_setup.onNotification(wParam, lParam);
        break;
      case WM_TFTP_SOCKET:
        onTftp(TftpEngine::Socket::Request, wParam, lParam);
        break;
      case WM_TFTP_DATA_SOCKET:
        onTftp(TftpEngine::Socket::Data, wParam, lParam);
        break;
      case plat::WM_TIMER:
        if (wParam == TIMER_TFTP)
          m_engine.tick();
        else
          plat::killTimer(this, static_cast<plat::UINT>(wParam));
        break;
      default:
        break;
    }
    return 0;
  }

 private:
  bool openDataSocket() override {
    m_dataSocket = OpenDataSocket(m_hostAddr, this);
    return m_dataSocket != 0;
  }
  void closeDataSocket() override {
    if (m_dataSocket == 0) return;
    plat::net::closeSocket(m_dataSocket);
    m_dataSocket = 0;
  }
  int send(const std::uint8_t* data, int len, std::uint16_t portNet) override {
    if (m_dataSocket == 0) return -2;
    return TFTP_DATAGRAM_Tx(m_dataSocket, data, len, m_gatewayAddr, portNet);
  }
  void sendTo(TftpSocket from, const std::uint8_t* data, int len, std::uint32_t addrNet,
              std::uint16_t portNet) override {
    const plat::SOCKET s = from == TftpSocket::Request ? m_requestSocket : m_dataSocket;
    if (s != 0) plat::net::sendTo(s, data, len, addrNet, portNet);
  }

  void onTftp(TftpEngine::Socket which, plat::WPARAM wParam, plat::LPARAM lParam) {
    deliverTftpNotification(m_engine, which, wParam, lParam);
  }

  // The dialog's sleeps, with the loop serving the sockets and the timer meanwhile; false when
  // the transfer stopped.
  bool wait(plat::Millis ms) {
    plat::runUntil([this] { return m_stopped; }, ms);
    return !m_stopped;
  }

  void showStatus(int code) {
    if (std::optional<std::string> t = fwStatusText(code)) m_progress.status(*t);
  }

  // The transfer stopped: the gateway may know why (an image it refused), else it broke off.
  int stoppedStatus() {
    exchange::clearFwStatusWord();
    m_setup.sendCommand(CMD_FW_STATUS, true);
    m_stopped = false;
    wait(300);
    const std::uint16_t word = exchange::fwStatusWord();
    if (word != 0 && word != FW_STATUS_PROGRAMMING_DONE) {
      showStatus(word);
      return kExitGatewayError;
    }
    std::fprintf(stderr, "vornet: %s: the TFTP transfer broke off\n",
                 gatewayLabel(ThisDevice_mem).c_str());
    return kExitTransferFailed;
  }

  // The dialog's worker: the wait for the request, the transfer, then the programming polls.
  int poll() {
    exchange::clearFwStatusWord();
    int cycle = 0, waited = 0, lastShown = 255;
    for (;;) {
      if (m_stopped) return stoppedStatus();
      while (clientAck() == 0) {
        if (!wait(1000)) return stoppedStatus();
        if (++waited >= kRequestWaits) {
          m_progress.status("TFTP Client has no response!");
          return kExitNoRequest;
        }
      }
      const int code = m_engine.status();
      // The last block's acknowledgement completes the transfer, whatever the range's rounding.
      if (code == FW_STATUS_TRANSFER_DONE) m_progress.complete();
      if (code != lastShown) {
        showStatus(code);
        lastShown = code;
      }
      if (code == FW_STATUS_PROGRAMMING_DONE) return kExitOk;
      if (code == FW_STATUS_TRANSFER_DONE) {
        wait(2000);
        Del_deviceList();
        m_progress.start("programming", kCycles);
        cycle = 0;
        m_engine.setStatus(FW_STATUS_PROGRAMMING);
      } else if (code == FW_STATUS_PROGRAMMING) {
        if (cycle >= kCycles) {
          m_progress.status("TFTP Client has no response!");
          return kExitNotBack;
        }
      } else {
        if (!wait(800)) return stoppedStatus();
        continue;
      }

      m_setup.sendCommand(CMD_FW_STATUS, true);
      wait(200);
      const std::uint16_t word = exchange::fwStatusWord();
      if (word != 0) {
        m_progress.step(kCycles - cycle);
        showStatus(word);
        m_engine.setStatus(word);
        exchange::clearFwStatusWord();
        return word == FW_STATUS_PROGRAMMING_DONE ? kExitOk : kExitGatewayError;
      }
      if (exchange::selectedGatewayListed()) {
        m_engine.setStatus(FW_STATUS_PROGRAMMING_DONE);
        m_progress.step(kCycles - cycle);
        cycle = kCycles;
        continue;
      }
      m_progress.status("Programming is processing");
      m_setup.sendCommand(CMD_DISCOVER, true);
      m_progress.step();
      ++cycle;
      wait(800);
    }
  }

  UpgradeProgress& m_progress;
  exchange::SetupExchange m_setup{this};
  plat::SOCKET m_requestSocket = 0;
  plat::SOCKET m_dataSocket = 0;
  std::uint32_t m_hostAddr = 0;
  std::uint32_t m_gatewayAddr = 0;  // network order
  bool m_stopped = false;
  DiskFiles m_files;
  TftpEngine m_engine;
};

std::string fwText(const device_info& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%02d", d.fwMajor, d.fwMinor);
  return buf;
}

bool parseIp(const std::string& s, std::uint8_t out[4]) {
  in_addr a{};
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

}  // namespace

int upgradeMain(int argc, char** argv) {
  std::string mac, ip, name, image;
  bool all = false, json = false, quiet = false, haveName = false;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--mac" || a == "--ip" || a == "--name") {
      if (!hasValue) return usage(a + " needs a value");
      (a == "--mac" ? mac : a == "--ip" ? ip : name) = argv[++i];
      if (a == "--name") haveName = true;
    } else if (a == "--interface") {
      if (!hasValue || !*argv[i + 1]) return usage("--interface needs a name or an address");
      setInterfaceChoice(argv[++i]);
    } else if (a == "--rounds") {
      if (!hasValue) return usage("--rounds needs a number");
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end || n < 1 || n > 100) return usage("--rounds takes 1 to 100");
      rounds = static_cast<int>(n);
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option '" + a + "'");
    } else if (image.empty()) {
      image = a;
    } else {
      return usage("upgrade takes one IMAGE");
    }
  }
  if (image.empty()) return usage("upgrade needs an IMAGE");
  if (static_cast<int>(image.size()) > kPathMax || image.find('\0') != std::string::npos)
    return usage("Full path with file name is too long(<=127)");
  std::uint8_t wantMac[6] = {}, wantIp[4] = {};
  if (!mac.empty() && !parseMac(mac, wantMac)) return usage("bad MAC address '" + mac + "'");
  if (!ip.empty() && !parseIp(ip, wantIp)) return usage("bad IP address '" + ip + "'");
  const bool picks = !mac.empty() || !ip.empty() || haveName;
  if (all && picks) return usage("--all and --mac/--ip/--name exclude each other");
  // The image is only read: checked here so that nothing is sent for a path that cannot be.
  if (std::FILE* f = std::fopen(image.c_str(), "rb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "vornet: Can not access %s\n", image.c_str());
    return kExitFile;
  }

  plat::bindToCurrentThread();
  std::vector<device_info> targets;
  {
    GatewayLink link;
    if (!link.open()) {
      std::fprintf(stderr, "vornet: cannot open the setup socket (UDP port 777)\n");
      return kExitSocket;
    }
    const std::vector<device_info> found = link.discover(rounds);
    link.close();
    if (found.empty()) {
      std::fprintf(stderr, "vornet: no gateway answered\n");
      return kExitNoGateway;
    }
    for (const auto& d : found) {
      if (!mac.empty() && std::memcmp(d.protected_info.LAN_node_addr, wantMac, 6) != 0) continue;
      if (!ip.empty() && std::memcmp(d.lan_port.ip_addr, wantIp, 4) != 0) continue;
      if (haveName && aliasText(d) != name) continue;
      targets.push_back(d);
    }
    if (targets.empty()) {
      std::fprintf(stderr, "vornet: no such gateway\n");
      return kExitNoGateway;
    }
    if (!all && !picks && targets.size() > 1)
      return usage(std::to_string(targets.size()) +
                   " gateways answered: pick one with --mac, --ip or --name, or all with --all");
    if (!all) targets.resize(1);
  }

  int rc = kExitOk;
  std::vector<int> results;
  for (const auto& gw : targets) {
    int one;
    {
      UpgradeProgress progress(gatewayLabel(gw), quiet);
      UpgradeWindow w(progress);
      one = w.open();
      if (one < 0) one = w.run(gw, image);
    }
    results.push_back(one);
    if (rc == kExitOk) rc = one;
  }

  // Found again with the firmware it now runs.
  std::vector<device_info> again;
  {
    GatewayLink link;
    if (link.open()) again = link.discover(rounds);
  }
  if (json) std::printf("[");
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const device_info& gw = targets[i];
    const device_info* now = nullptr;
    for (const auto& d : again)
      if (std::memcmp(d.protected_info.LAN_node_addr, gw.protected_info.LAN_node_addr, 6) == 0)
        now = &d;
    const std::string after = now ? fwText(*now) : "";
    if (json) {
      std::printf(
          "%s\n  {\"name\": %s, \"mac\": \"%s\", \"before\": \"%s\", \"firmware\": %s, "
          "\"status\": %d}",
          i ? "," : "", jsonQuote(aliasText(gw)).c_str(),
          macText(gw.protected_info.LAN_node_addr).c_str(), fwText(gw).c_str(),
          now ? jsonQuote(after).c_str() : "null", results[i]);
    } else {
      std::printf("%s  %s -> %s  %s\n", gatewayLabel(gw).c_str(), fwText(gw).c_str(),
                  now ? after.c_str() : "?", results[i] == kExitOk ? "upgraded" : "failed");
    }
  }
  if (json) std::printf("%s]\n", targets.empty() ? "" : "\n");
  return rc;
}

}  // namespace vornet
