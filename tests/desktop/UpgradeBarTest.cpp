// The upgrade dialog's bar is painted on the dialog's own thread. Fusion's bar draws its edges as
// lines that Qt's raster engine splits over its thread pool: about ten context switches per
// paint, which made most of the dialog's cost per block when a slow client fetched the image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "firmware/CUpgradeFwDlg.h"
#include "platform/Socket.h"
#include "tests/support/ScopedUi.h"

namespace desktop {
namespace {

// Context switches of each of this process's threads that Qt's thread pool runs, by thread id.
std::map<std::string, long> pooledThreadSwitches() {
  std::map<std::string, long> out;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "Thread (pooled)") continue;
    std::ifstream status(t.path() / "status");
    long total = 0;
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stol(line.substr(line.find(':') + 1));
    out[t.path().filename().string()] = total;
  }
  return out;
}

TEST(UpgradeBar, ItsPaintsRunNoWorkOnQtsThreadPool) {
  vtest::ScopedUi ui;
  plat::net::FaultHooks hooks;  // the dialog's sockets stay shut: nothing leaves the process
  hooks.socket = []() -> std::optional<plat::SOCKET> { return plat::net::INVALID_SOCKET; };
  plat::net::setFaultHooks(hooks);
  {
    CUpgradeFwDlg dlg("192.168.0.1");
    dlg.show();
    QApplication::processEvents();
    auto* bar = dlg.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    bar->setRange(0, 600);
    // The dialog's first paint (its other widgets) may use the pool: let it go idle first.
    std::map<std::string, long> before = pooledThreadSwitches();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::map<std::string, long> now = pooledThreadSwitches();
      if (now == before) break;
      before = std::move(now);
    }
    for (int i = 1; i <= 30; ++i) {
      bar->setValue(i * 20);
      bar->repaint();
    }
    long grew = 0;
    for (const auto& [tid, n] : pooledThreadSwitches()) {
      auto it = before.find(tid);
      grew += n - (it == before.end() ? 0 : it->second);
    }
    // Fusion's bar: about 16 per paint here.
    EXPECT_LE(grew, 3) << "context switches of pool threads during 30 paints of the bar";
    EXPECT_EQ(bar->value(), 600);
  }
  plat::net::clearFaultHooks();
}

}  // namespace
}  // namespace desktop
