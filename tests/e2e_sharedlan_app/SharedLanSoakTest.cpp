// The shared-LAN soak (tools/soak --shared-lan SECONDS): 30 gateways, a rogue host that copies
// gateway 1's MAC and answers with its own record (name ROGUE-CFG, password hax) and sends
// fake TFTP read requests to the PC from a port of its own, and a second PC that polls every
// gateway once a second; meanwhile setup's main view runs Configure/Save cycles on gateway 2
// and `vornet config set --all` and `vornet sessions --all` run in turn. Checked at every cycle:
// gateway 1's stored record is never written (two devices answer as it), every other stored
// record carries its own MAC and only the names we wrote, and the process's memory stays
// bounded. Disabled in the suite; tools/soak runs it.
#include <QTimer>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "config/Configuration.h"
#include "tests/support/qt/E2eAppFixture.h"
#include "widgets/Controls.h"
#include "widgets/PropertySheet.h"

namespace e2e {
namespace {

constexpr int kGateways = 30;

Configuration& record() { return *reinterpret_cast<Configuration*>(devCfg_mem); }

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

long rssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

Bytes macOf(int k) { return {0x00, 0x50, 0xBA, 0x00, 0x00, static_cast<std::uint8_t>(k)}; }

// The second PC and the rogue's TFTP attack, from the capture host: every second each of the
// second PC's requests to every gateway, and a read request for a wrong file name to the PC's
// port 69 (as if from a gateway, from another port).
class Background {
 public:
  Background(int fd, int seconds) : m_fd(fd) {
    m_thread = std::thread([this, seconds] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 120);
      while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
        send(hex("7E FF E1 88 FF FF FF FF FF FF 01 00"), INADDR_BROADCAST, 777);
        for (int k = 1; k <= kGateways; ++k) {
          Bytes h = hex("7E FF E1 88");
          Bytes m = macOf(k);
          h.insert(h.end(), m.begin(), m.end());
          for (const Bytes& tail :
               {hex("02 00"), hex("0B 00"), hex("06 00 00 00 00 00"), hex("0C 00 01 00 00 00")}) {
            Bytes d = h;
            d.insert(d.end(), tail.begin(), tail.end());
            send(d, INADDR_BROADCAST, 777);
          }
        }
        send(hex("00 01 65 76 69 6C 2E 62 69 6E 00 6F 63 74 65 74 00"), VirtualLan::addressN("pc"),
             69);
        for (int i = 0; i < 10 && !m_stop.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~Background() {
    m_stop.store(true);
    m_thread.join();
  }

 private:
  void send(const Bytes& d, std::uint32_t addr, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = addr == INADDR_BROADCAST ? htonl(INADDR_BROADCAST) : addr;
    ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  int m_fd;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST_F(E2eApp, DISABLED_SharedLanSoakRogueSecondPcSetupAndVornetAll) {
  const char* env = std::getenv("VORNET_SOAK_SECONDS");
  const int seconds = env ? std::max(30, std::atoi(env)) : 180;
  const std::filesystem::path state = m_dir / "gw-state";
  std::vector<std::vector<std::string>> gateways;
  for (int k = 1; k <= kGateways; ++k)
    gateways.push_back({"--state-dir", state.string(), "--restart-ms", "300", "--tcp-sessions", "5",
                        "--fault", k == 1 ? "delay=30" : "dup"});
  // The rogue on host 31: gateway 1's MAC, its own record.
  gateways.push_back({"--mac", "00:50:BA:00:00:01", "--name", "ROGUE-CFG", "--password", "hax"});
  startLan(gateways);
  Background background(m_capture->fd(), seconds);
  const std::string gw1Before = fileBytes(state / "gw1.cfg");

  openView();
  ASSERT_TRUE(waitListed(kGateways, 20000));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long rssFirst = -1, rssMax = 0;
  int cycles = 0, saves = 0, vornetRuns = 0, refusedGw1 = 0;
  std::string err;
  while (std::chrono::steady_clock::now() < end) {
    ++cycles;
    m_capture->clear();  // it keeps every datagram of the LAN: not the memory under test
    // ---- setup: Configure/Save of gateway 2 ----
    bool selected = false;
    // vornet's writes restart every gateway: Find Device lists gateway 2 again when missing.
    for (int round = 0; round < 3 && !selected; ++round) {
      for (int row = 0; row < list().itemCount() && !selected; ++row)
        if (list().itemText(row, 1) == "192.168.0.2") {
          list().selectItem(row);
          selected = true;
        }
      if (!selected) {
        view().onCommand(32774);
        apptest::spinQt([&] { return !discovering(); }, 10000);
      }
    }
    if (!selected) std::printf("soak: gateway 2 not listed in cycle %d\n", cycles);
    if (selected) {
      int sheets = 0;
      const std::string alias = "Soak-" + std::to_string(cycles % 7);
      apptest::onModal<ui::PropertySheet>(
          [&](ui::PropertySheet* sheet) {
            setText(record().sys.device_alias, alias.c_str());
            if (!sheet->save()) sheet->cancel();
          },
          &sheets, 10000);
      view().onCommand(32775);
      if (apptest::spinQt([&] { return sheets == 1; }, 10000))
        ++saves;
      else
        std::printf("soak: no sheet in cycle %d (list %d, boxes %zu%s%s)\n", cycles,
                    list().itemCount(), ui().boxes().size(), ui().boxes().empty() ? "" : ": ",
                    ui().boxes().empty() ? "" : ui().boxes().back().text.c_str());
      apptest::spinQt([&] { return view().rediscoveryRunning(); }, 5000);
      apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 40000);
      ui().clear();
    }
    // ---- vornet --all: a write to every gateway, then the session tables ----
    std::string out;
    err.clear();
    m_lan->run("pc",
               {VirtualLan::binary("vornet"), "config", "set", "--all",
                "sys.device_alias=All-" + std::to_string(cycles % 5), "--yes", "--wait", "1"},
               &out, std::chrono::seconds(120), &err);
    if (err.find("00:50:BA:00:00:01") != std::string::npos &&
        err.find("two devices answer as 00:50:BA:00:00:01: nothing was written") !=
            std::string::npos)
      ++refusedGw1;
    m_lan->run("pc", {VirtualLan::binary("vornet"), "sessions", "--all"}, &out,
               std::chrono::seconds(60));
    vornetRuns += 2;

    // ---- checks ----
    ASSERT_EQ(fileBytes(state / "gw1.cfg"), gw1Before) << "gateway 1's record was written";
    for (int k = 2; k <= kGateways; ++k) {
      const std::string r = fileBytes(state / ("gw" + std::to_string(k) + ".cfg"));
      if (r.empty()) continue;  // never written yet
      ASSERT_EQ(r.size(), 508u);
      ASSERT_EQ(Bytes(r.begin() + 8, r.begin() + 14), macOf(k)) << "gw" << k;
      ASSERT_EQ(r.find("ROGUE-CFG"), std::string::npos) << "gw" << k;
      const std::string name(r.data() + 32, strnlen(r.data() + 32, 20));
      ASSERT_TRUE(name.rfind("Soak-", 0) == 0 || name.rfind("All-", 0) == 0) << name;
    }
    const long rss = rssKb();
    if (cycles == 2) rssFirst = rss;
    rssMax = std::max(rssMax, rss);
    std::printf(
        "soak: cycle %d, %d s left, saves %d, vornet runs %d, gw1 refused %d, RSS %ld kB\n", cycles,
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now())
                .count()),
        saves, vornetRuns, refusedGw1, rss);
    std::fflush(stdout);
  }
  std::printf(
      "soak: %d cycles, %d saves, %d vornet runs, gw1 refused %d times, RSS %ld -> max %ld kB\n",
      cycles, saves, vornetRuns, refusedGw1, rssFirst, rssMax);
  EXPECT_GT(saves, 0);
  EXPECT_EQ(refusedGw1, cycles);
  if (rssFirst > 0) {
    EXPECT_LT(rssMax - rssFirst, 30 * 1024) << "memory grew";
  }
}

}  // namespace
}  // namespace e2e
