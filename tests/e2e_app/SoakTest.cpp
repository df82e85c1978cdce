// The soak: 30 gateways that lose, delay and duplicate replies, and the main window running
// Find Device and Configure cycles (Cancel, and every fourth a Save with its restart wait and
// re-discovery) for VORNET_SOAK_SECONDS. Memory and descriptors must stay flat. Disabled in
// the ordinary suite; tools/soak runs it.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/qt/E2eAppFixture.h"
#include "widgets/PropertySheet.h"

namespace e2e {
namespace {

long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Threads of Qt's own thread pools ("Thread (pooled)") come and go with the work and hold an
// eventfd each while they live; the pool bounds them, so they are not counted.
int pooledThreads() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name == "Thread (pooled)") ++n;
    }
    ::closedir(d);
  }
  return n;
}

// Open descriptors, less one eventfd per pooled thread.
int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n - 1 - pooledThreads();  // the directory's own descriptor
}

TEST_F(E2eApp, DISABLED_SoakThirtyFaultyGatewaysWithDiscoveryAndConfigureCycles) {
  const char* env = std::getenv("VORNET_SOAK_SECONDS");
  const int seconds = env ? std::atoi(env) : 60;
  plat::useVirtualClock(true, 100);
  startLan({{"--gateways", "30", "--restart-ms", "500", "--fault", "loss=0.1,delay=40,dup=1",
             "--seed", "7"}});
  openView();
  ASSERT_TRUE(waitListed(1, 20000));

  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  struct Sample {
    long kb;
    int fds;
  };
  std::vector<Sample> samples;
  int cycles = 0, sheets = 0, saves = 0;
  while (std::chrono::steady_clock::now() < end) {
    ++cycles;
    view().onCommand(32774);  // Find Device
    ASSERT_TRUE(waitListed(1, 20000)) << "cycle " << cycles;
    list().selectItem(0);
    const bool save = cycles % 4 == 0;
    apptest::onModal<ui::PropertySheet>(
        [save](ui::PropertySheet* sheet) {
          if (save)
            sheet->save();
          else
            sheet->cancel();
        },
        &sheets);
    ui().clear();
    view().onCommand(32775);  // Configure
    // A lost reply may end the read with a message box instead of the sheet; either ends it.
    apptest::spinQt([&] { return sheets == cycles || !ui().boxes().empty(); }, 15000);
    if (save && sheets == cycles) {
      ++saves;
      apptest::spinQt([&] { return view().rediscoveryRunning(); }, 8000);
      apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 60000);
    }
    sheets = cycles;
    m_capture->clear();  // the recording of the LAN's datagrams would grow with every cycle
    // Sampled while nothing runs: no socket open, no discovery, no worker.
    apptest::spinQt(
        [&] { return view().setupSocket() == 0 && !discovering() && !view().rediscoveryRunning(); },
        5000);
    apptest::spinQt([] { return false; }, 200);
    const long kb = residentKb();
    const int fds = openDescriptors();
    samples.push_back({kb, fds});
    if (cycles % 25 == 0 || std::getenv("VORNET_SOAK_VERBOSE")) {
      std::printf("soak: cycle %d, %lld s, RSS %ld kB, descriptors %d\n", cycles,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()),
                  kb, fds);
      std::fflush(stdout);
    }
  }
  ASSERT_GE(samples.size(), 8u);
  // Flat: over the second half of the run (the first has settled Qt's and the library's
  // lazily made state) neither grows.
  const Sample half = samples[samples.size() / 2], last = samples.back();
  std::printf(
      "soak: %d cycles (%d with Save) in %d s; at the half RSS %ld kB, %d descriptors; "
      "at the end RSS %ld kB, %d descriptors\n",
      cycles, saves, seconds, half.kb, half.fds, last.kb, last.fds);
  EXPECT_LE(last.fds, half.fds) << "descriptors grew";
  EXPECT_LE(last.kb - half.kb, 4 * 1024) << "memory grew by more than 4 MB";
}

}  // namespace
}  // namespace e2e
