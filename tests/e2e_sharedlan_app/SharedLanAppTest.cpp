// The program on a LAN with a second gateway (gw2) and a second PC (on gw3, the fixture's
// capture host) that polls every gateway once a second: discovery, configuration read, status
// word, first user page and TCP sessions. Gateways answer by broadcast, so the PC hears every
// answer. A full upgrade and a Configure/Save cycle of gateway A must still succeed.

#include "config/Configuration.h"
#include "tests/support/qt/E2eAppFixture.h"
#include "tests/support/qt/ViewDriver.h"
#include "widgets/Controls.h"
#include "widgets/PropertySheet.h"

namespace e2e {
namespace {

::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new apptest::QtEnvironment);

const Bytes kMacA = hex("00 50 BA 00 00 01");

Configuration& record() { return *reinterpret_cast<Configuration*>(devCfg_mem); }

// The second PC: every second, each of its requests to every gateway, from gw3's port 777.
class SecondPc {
 public:
  explicit SecondPc(int fd) : m_fd(fd) {
    m_thread = std::thread([this] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
        send(hex("7E FF E1 88 FF FF FF FF FF FF 01 00"));
        for (int k = 1; k <= 2; ++k) {
          const std::string mac = "00 50 BA 00 00 0" + std::to_string(k);
          send(hex("7E FF E1 88 " + mac + " 02 00"));
          send(hex("7E FF E1 88 " + mac + " 0B 00"));
          send(hex("7E FF E1 88 " + mac + " 06 00 00 00 00 00"));
          send(hex("7E FF E1 88 " + mac + " 0C 00 01 00 00 00"));
        }
        for (int i = 0; i < 10 && !m_stop.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~SecondPc() {
    m_stop.store(true);
    m_thread.join();
  }

 private:
  void send(const Bytes& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(777);
    to.sin_addr.s_addr = INADDR_BROADCAST;
    ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  int m_fd;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Find Device until gateway A is listed; returns its registry entry.
const device_info* findA(E2eApp& t, CTarnelView& view) {
  for (int round = 0; round < 5; ++round) {
    view.onCommand(32774);
    apptest::spinQt([&] { return !plat::timerActive(&view, TIMER_DISCOVERY); }, 8000);
    for (int i = 0; i < deviceList_Count(); ++i)
      if (std::memcmp(GetCurDevice(i)->protected_info.LAN_node_addr, kMacA.data(), 6) == 0)
        return GetCurDevice(i);
  }
  (void)t;
  return nullptr;
}

// Selects gateway A's row.
bool selectA(DeviceListCtrl& list) {
  for (int row = 0; row < list.itemCount(); ++row)
    if (list.itemText(row, 1) == "192.168.0.1") {
      list.selectItem(row);
      return true;
    }
  return false;
}

TEST_F(E2eApp, UpgradeAndConfigureSaveOfGatewayAWhileASecondPcPollsEveryGateway) {
  startLan({{"--program-ms", "5000", "--restart-ms", "1000"}, {}});  // outlasts the worker's 2 s
  const std::filesystem::path image = m_dir / "fw.bin";
  std::string err;
  ASSERT_EQ(m_lan->run("gw1",
                       {VirtualLan::binary("gatewayd"), "--make-image", image.string(), "--version",
                        "2.05", "--size", "3000"},
                       nullptr, std::chrono::seconds(10), &err),
            0)
      << err;
  SecondPc other(m_capture->fd());
  openView();
  ASSERT_TRUE(waitListed(2));

  // ---- the upgrade of A ----
  ASSERT_TRUE(selectA(list()));
  const apptest::DialogUpgrade run = apptest::upgradeThroughDialog(view(), image.string(), 60000);
  ASSERT_TRUE(run.ended) << run.log();
  const std::vector<std::string> shown = run.texts();
  std::vector<long> shownAt;
  for (const auto& t : run.shown) shownAt.push_back(t.first);
  EXPECT_EQ(shown, (std::vector<std::string>{"File transfer completed", "Programming is processing",
                                             "Programming... Done"}));
  // A programs for 5 s after the transfer (which the worker notices up to 0.8 s late): the
  // other gateway's answers never count as its own.
  ASSERT_EQ(shownAt.size(), 3u);
  EXPECT_GE(shownAt[2] - shownAt[0], 3500);
  EXPECT_TRUE(ui().boxes().empty()) << ui().boxes()[0].text;
  const device_info* a = findA(*this, view());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->fwMajor, 2);
  EXPECT_EQ(a->fwMinor, 5);

  // ---- Configure/Save of A ----
  ASSERT_TRUE(waitListed(1));
  ASSERT_TRUE(selectA(list()));
  m_capture->clear();
  int sheets = 0;
  std::string aliasInSheet;
  Bytes sentRecord;
  apptest::onModal<ui::PropertySheet>(
      [&](ui::PropertySheet* sheet) {
        aliasInSheet = getText(record().sys.device_alias);
        ASSERT_TRUE(sheet->save());
        setText(record().sys.device_alias, "Renamed-GW");
        sentRecord.assign(devCfg_mem, devCfg_mem + 508);
      },
      &sheets);
  view().onCommand(32775);
  ASSERT_TRUE(apptest::spinQt([&] { return sheets == 1; }, 8000));
  EXPECT_EQ(aliasInSheet, "GX-410-1");
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 8000));
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 40000));

  std::vector<Datagram> writes;
  for (const Datagram& d : m_capture->requests(3))
    if (Bytes(d.bytes.begin() + 4, d.bytes.begin() + 10) == kMacA) writes.push_back(d);
  ASSERT_FALSE(writes.empty());
  Bytes expected = hex("7E FF E1 88 00 50 BA 00 00 01 03 00");
  expected.insert(expected.end(), sentRecord.begin(), sentRecord.end());
  for (const Datagram& w : writes) EXPECT_EQ(w.bytes, expected);
  EXPECT_EQ(Bytes(sentRecord.begin() + 8, sentRecord.begin() + 14), kMacA);
  a = findA(*this, view());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->sys.device_alias, strnlen(a->sys.device_alias, 20)), "Renamed-GW");
  EXPECT_TRUE(ui().boxes().empty()) << ui().boxes()[0].text;
}

}  // namespace
}  // namespace e2e
