// The shared-LAN soak (tools/soak --shared-lan SECONDS): 30 gateways with passwords, a rogue host
// that copies gateway 1's MAC and answers with its own record (name ROGUE-CFG, password hax) and
// sends fake TFTP read requests to the PC from a port of its own, and a second PC that polls
// every gateway once a second; the PC has a second interface on a LAN of its own, where a
// listener hears everything the PC sends there. Meanwhile setup's main view runs Configure/Save
// cycles on gateway 2 (admin and PPPoE passwords of our own), gateway 3 is upgraded in every
// cycle (through the dialog and `vornet upgrade` in turn), and `vornet config set --all`,
// `vornet users --all` and `vornet sessions --all` run. Checked at every cycle: gateway 1's
// stored record is never written (two devices answer as it), every other stored record carries
// its own MAC and only the names we wrote, no password and no request addressed to a gateway
// reaches the second LAN, and the process's memory stays bounded. Disabled in the suite;
// tools/soak runs it.
#include <QLineEdit>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

#include "config/Configuration.h"
#include "pages/CLoginDlg.h"
#include "tests/support/qt/E2eAppFixture.h"
#include "tests/support/qt/ViewDriver.h"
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

std::string passwordOf(int k) { return "Sk" + std::to_string(k) + "Pw"; }

// What reaches port 777 of the listener on the PC's second LAN: setup datagrams that carry one
// of `secrets`, and requests addressed to one of the gateways' MACs.
class ForeignListener {
 public:
  ForeignListener(int fd, std::vector<std::string> secrets)
      : m_fd(fd), m_secrets(std::move(secrets)) {
    m_thread = std::thread([this] {
      std::uint8_t buf[2048];
      while (!m_stop.load()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 12) continue;
        ++m_heard;
        const std::string d(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        for (const std::string& s : m_secrets)
          if (d.find(s) != std::string::npos) ++m_passwordDatagrams;
        if (!(buf[10] & 0x80) && std::memcmp(buf + 4, "\x00\x50\xBA\x00\x00", 5) == 0 &&
            buf[9] >= 1 && buf[9] <= kGateways)
          ++m_addressed;
      }
    });
  }
  ~ForeignListener() {
    m_stop.store(true);
    m_thread.join();
    ::close(m_fd);
  }
  int heard() const { return m_heard.load(); }
  int passwordDatagrams() const { return m_passwordDatagrams.load(); }
  int addressed() const { return m_addressed.load(); }

 private:
  int m_fd;
  std::vector<std::string> m_secrets;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_heard{0}, m_passwordDatagrams{0}, m_addressed{0};
  std::thread m_thread;
};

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
    gateways.push_back({"--state-dir", state.string(), "--restart-ms", "300", "--program-ms",
                        "1000", "--tcp-sessions", "5", "--users", "3", "--password", passwordOf(k),
                        "--fault", k == 1 ? "delay=30" : "dup"});
  // The rogue on host 31: gateway 1's MAC, its own record.
  gateways.push_back({"--mac", "00:50:BA:00:00:01", "--name", "ROGUE-CFG", "--password", "hax"});
  startLan(gateways);
  // The PC's second interface, on a LAN with only a listener: every interface is chosen.
  ASSERT_TRUE(m_lan->attach("pc", "eth1", "10.9.0.200", "br1")) << m_lan->error();
  ASSERT_TRUE(m_lan->attach("gw40", "eth0", "10.9.0.1", "br1")) << m_lan->error();
  unsetenv("VORNET_HOST_ADDR");
  const std::string adminPassword = "SoakAdm", pppoePassword = "Soak-PPPoE-secret";
  std::vector<std::string> secrets{adminPassword, pppoePassword};
  for (int k = 1; k <= kGateways; ++k) secrets.push_back(passwordOf(k));
  const int foreignFd = m_lan->udpSocket("gw40", 777);
  ASSERT_GE(foreignFd, 0);
  ForeignListener foreign(foreignFd, secrets);
  const std::filesystem::path image = m_dir / "fw.bin";
  std::string err;
  ASSERT_EQ(m_lan->run("gw3",
                       {VirtualLan::binary("gatewayd"), "--make-image", image.string(), "--version",
                        "2.05", "--size", "3000"},
                       nullptr, std::chrono::seconds(10), &err),
            0)
      << err;
  Background background(m_capture->fd(), seconds);
  const std::string gw1Before = fileBytes(state / "gw1.cfg");

  openView();
  ASSERT_TRUE(waitListed(kGateways, 20000));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long rssFirst = -1, rssMax = 0, rssLast = -1;
  int cycles = 0, saves = 0, vornetRuns = 0, refusedGw1 = 0;
  int dialogUpgrades = 0, dialogDone = 0, vornetUpgrades = 0, vornetUpgradesDone = 0;
  int setRuns = 0, usersRuns = 0, usersOk = 0, sessionsRuns = 0, sessionsOk = 0, tftpRefused = 0;
  int fullLists = 0;  // runs of users/sessions --all that said the list is incomplete
  while (std::chrono::steady_clock::now() < end) {
    ++cycles;
    // The fake TFTP requests refused with an ERROR since the last cycle (while port 69 was open).
    for (const Datagram& d : m_capture->all())
      if (d.bytes.size() >= 4 && d.bytes[0] == 0 && d.bytes[1] == 5) ++tftpRefused;
    m_capture->clear();  // it keeps every datagram of the LAN: not the memory under test
    // vornet's writes restart every gateway: Find Device lists a gateway again when missing.
    auto select = [&](const std::string& ip) {
      if (apptest::selectListed(view(), ip)) return true;
      std::printf("soak: %s not listed in cycle %d\n", ip.c_str(), cycles);
      return false;
    };
    // ---- setup: Configure/Save of gateway 2 ----
    if (select("192.168.0.2")) {
      int sheets = 0;
      const std::string alias = "Soak-" + std::to_string(cycles % 7);
      apptest::onModal<CLoginDlg>(
          [&](CLoginDlg* dlg) {
            dlg->findChild<QLineEdit*>("1007")->setText(QString::fromStdString(passwordOf(2)));
            dlg->accept();
          },
          nullptr, 10000);
      apptest::onModal<ui::PropertySheet>(
          [&](ui::PropertySheet* sheet) {
            setText(record().sys.device_alias, alias.c_str());
            setText(record().sys.admin_password, adminPassword);
            setText(record().PPPoE_Account.password, pppoePassword);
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
      // Save's restart wait (device buttons off) and then its re-discovery: the next cycle's
      // Configure must not fall into either, where setup rightly ignores it.
      apptest::spinQt([&] { return !buttonEnabled(32775) || view().rediscoveryRunning(); }, 5000);
      apptest::spinQt([&] { return buttonEnabled(32775) && !view().rediscoveryRunning(); }, 70000);
      ui().clear();
    }
    // ---- an upgrade of gateway 3: the dialog and vornet in turn ----
    if (cycles % 2 == 1 && select("192.168.0.3")) {
      ++dialogUpgrades;
      const apptest::DialogUpgrade run =
          apptest::upgradeThroughDialog(view(), image.string(), 90000);
      if (run.ended && run.done() && ui().boxes().empty())
        ++dialogDone;
      else
        std::printf(
            "soak: the dialog's upgrade in cycle %d ended %s; status%s\n", cycles,
            ui().boxes().empty() ? "without Programming... Done" : ui().boxes().back().text.c_str(),
            run.log().c_str());
      ui().clear();
    } else if (cycles % 2 == 0) {
      ++vornetUpgrades;
      std::string out;
      err.clear();
      const int rc = m_lan->run(
          "pc", {VirtualLan::binary("vornet"), "upgrade", image.string(), "--ip", "192.168.0.3"},
          &out, std::chrono::seconds(120), &err);
      if (rc == 0)
        ++vornetUpgradesDone;
      else
        std::printf("soak: vornet upgrade in cycle %d exited %d: %s\n", cycles, rc, err.c_str());
      ++vornetRuns;
    }
    // ---- vornet --all: a write to every gateway, then the user and session tables ----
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
    ++setRuns;
    // Gateway 1 is refused (two devices answer as it); every other one must list its tables.
    for (auto [verb, runs, oks] : {std::tuple{"users", &usersRuns, &usersOk},
                                   std::tuple{"sessions", &sessionsRuns, &sessionsOk}}) {
      out.clear();
      err.clear();
      const int rc = m_lan->run("pc", {VirtualLan::binary("vornet"), verb, "--all"}, &out,
                                std::chrono::seconds(90), &err);
      ++*runs;
      // 31 devices answer (the rogue besides the 30): the registry's full list may be told.
      const bool full =
          err.find("more than 30 devices answered: the list is incomplete") != std::string::npos;
      if (full) ++fullLists;
      const bool ok = rc == 0 || rc == 8 || (rc == 4 && full);
      if (ok) ++*oks;
      if (!ok)
        std::printf("soak: vornet %s --all in cycle %d exited %d: %s\n", verb, cycles, rc,
                    err.substr(0, 300).c_str());
    }
    vornetRuns += 3;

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
      // Gateway 2 keeps the PPPoE password Save wrote (bytes 256..291), through vornet's writes.
      if (k == 2 && saves > 0) {
        ASSERT_EQ(std::string(r.data() + 256, strnlen(r.data() + 256, 36)), pppoePassword);
      }
    }
    ASSERT_EQ(foreign.passwordDatagrams(), 0) << "a password reached the PC's second LAN";
    ASSERT_EQ(foreign.addressed(), 0) << "a request addressed to a gateway reached the second LAN";
    const long rss = rssKb();
    if (cycles == 2) rssFirst = rss;
    rssMax = std::max(rssMax, rss);
    rssLast = rss;
    std::printf(
        "soak: cycle %d, %d s left, saves %d, upgrades %d+%d, vornet runs %d, gw1 refused %d, "
        "RSS %ld kB\n",
        cycles,
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now())
                .count()),
        saves, dialogDone, vornetUpgradesDone, vornetRuns, refusedGw1, rss);
    std::fflush(stdout);
  }
  for (const Datagram& d : m_capture->all())
    if (d.bytes.size() >= 4 && d.bytes[0] == 0 && d.bytes[1] == 5) ++tftpRefused;
  std::printf(
      "soak: %d cycles; setup Configure/Save %d; dialog upgrades %d/%d done; vornet upgrade %d/%d "
      "done; vornet config set --all %d (gw1 refused %d); users --all %d/%d; sessions --all "
      "%d/%d (%d said the list is incomplete); fake TFTP requests refused with an ERROR %d; second "
      "LAN: %d datagrams heard, %d "
      "with a password, %d addressed to a gateway; RSS %ld kB at cycle 2, %ld kB at the end, "
      "max %ld kB; wrong bytes in stored records 0\n",
      cycles, saves, dialogDone, dialogUpgrades, vornetUpgradesDone, vornetUpgrades, setRuns,
      refusedGw1, usersOk, usersRuns, sessionsOk, sessionsRuns, fullLists, tftpRefused,
      foreign.heard(), foreign.passwordDatagrams(), foreign.addressed(), rssFirst, rssLast, rssMax);
  EXPECT_GT(saves, 0);
  EXPECT_EQ(refusedGw1, cycles);
  EXPECT_EQ(dialogDone, dialogUpgrades);
  EXPECT_EQ(vornetUpgradesDone, vornetUpgrades);
  EXPECT_EQ(usersOk, usersRuns);
  EXPECT_EQ(sessionsOk, sessionsRuns);
  EXPECT_GT(foreign.heard(), 0) << "the second LAN's listener heard not even a discovery";
  if (rssFirst > 0) {
    EXPECT_LT(rssMax - rssFirst, 30 * 1024) << "memory grew";
  }
}

}  // namespace
}  // namespace e2e
