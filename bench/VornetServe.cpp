// Serves one path the way `vornet upgrade` does, until killed, for bench/tftp: the TFTP engine
// behind the upgrade's sockets (UpgradeSockets, the data socket's linger included) on the
// headless loop that vornet runs, with no upgrade request and no sequence (the benchmark's
// clients are plain TFTP clients).
//   vornet_serve GATEWAY_IP PATH       (run in the PC's namespace, VORNET_HOST_ADDR set)
// Prints "ready" once port 69 is bound. A failure's message box is printed and the
// retransmission tick set again, as a new run would.
#include <cstdio>
#include <string>

#include "core/firmware/TftpEngine.h"
#include "core/firmware/TftpNotification.h"
#include "core/firmware/UpgradeSequence.h"
#include "core/firmware/UpgradeSockets.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Window.h"

namespace {

class ServeWindow : public plat::Window, private UpgradePort {
 public:
  ServeWindow(std::uint32_t gateway, const std::string& path)
      : m_engine(m_sockets, m_files, this,
                 TftpEngine::Hooks{[] {},
                                   [this] { plat::setTimer(this, TIMER_TFTP, 1000); },
                                   {},
                                   {},
                                   [] { return false; }}) {
    m_engine.setGatewayAddress(gateway);
    m_sockets.setGateway(gateway);
    m_engine.setPath(path);
  }
  bool open() {
    if (!m_sockets.openRequestSocket()) return false;
    plat::setTimer(this, TIMER_TFTP, 1000);
    return true;
  }
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    deliverUpgradeMessage(this, m_engine, m_sequence, msg, wParam, lParam);
    return 0;
  }

 private:
  void sendCommand(std::uint8_t) override {}
  void statusText(const std::string&) override {}
  void progressRange(int, std::int64_t) override {}
  void progressSteps(int) override {}
  void schedule(int) override {}
  void ended(UpgradeEnd) override {}

  UpgradeSockets m_sockets{this};
  DiskFiles m_files;
  TftpEngine m_engine;
  UpgradeSequence m_sequence{*this, m_engine};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vornet_serve GATEWAY_IP PATH\n");
    return 2;
  }
  plat::bindToCurrentThread();
  const auto gateway = plat::net::parseDotted(argv[1]);
  if (!gateway) return 2;
  ServeWindow w(*gateway, argv[2]);
  if (!w.open()) {
    std::fprintf(stderr, "vornet_serve: no request socket\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) plat::runUntil([] { return false; }, 3'600'000);
}
