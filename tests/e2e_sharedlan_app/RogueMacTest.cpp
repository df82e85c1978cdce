// A rogue host on the LAN (gw2) copies gateway A's MAC and answers A's configuration read with
// its own record (name ROGUE-CFG, password hax), ahead of A (whose replies come 50 ms late).
// Both answers reach the PC: `vornet config set` and Configure/Save must stop with the warning
// and neither write nor back up anything. Asserted on A's stored record, the backup folder, the
// requests seen on the LAN and the exact texts.
#include <QLineEdit>
#include <fstream>
#include <iterator>

#include "config/Configuration.h"
#include "tests/support/qt/E2eAppFixture.h"
#include "tests/support/qt/ViewDriver.h"
#include "widgets/Controls.h"
#include "widgets/PropertySheet.h"

namespace e2e {
namespace {

const Bytes kMacA = hex("00 50 BA 00 00 01");

Configuration& record() { return *reinterpret_cast<Configuration*>(devCfg_mem); }

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Regular files under the backup root (XDG_STATE_HOME of the fixture).
int backupFiles(const std::filesystem::path& dir) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir / "state", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) ++n;
  return n;
}

class RogueMac : public E2eApp {
 protected:
  void startWithRogue() {
    stateDir = m_dir / "gw-state";
    startLan({{"--state-dir", stateDir.string(), "--fault", "delay=50"},
              {"--mac", "00:50:BA:00:00:01", "--name", "ROGUE-CFG", "--password", "hax"}});
    stored = fileBytes(stateDir / "gw1.cfg");
  }
  // Requests from the PC that carry A's MAC as their target, of one command.
  int requestsToA(std::uint8_t command) {
    int n = 0;
    for (const Datagram& d : m_capture->requests(command))
      if (Bytes(d.bytes.begin() + 4, d.bytes.begin() + 10) == kMacA) ++n;
    return n;
  }
  std::filesystem::path stateDir;
  std::string stored;
};

TEST_F(RogueMac, VornetConfigSetAndGetStopWithTheWarningAndWriteNothing) {
  startWithRogue();
  struct Case {
    std::vector<std::string> args;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {{"config", "set", "sys.device_alias=Changed", "--ip", "192.168.0.1", "--yes", "--wait", "0"},
       "two devices answer as 00:50:BA:00:00:01: nothing was written\n"},
      {{"config", "get", "--ip", "192.168.0.1", "--dump"},
       "two devices answer as 00:50:BA:00:00:01: the record read is not trusted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> argv{VirtualLan::binary("vornet")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out, err;
    const int rc = m_lan->run("pc", argv, &out, std::chrono::seconds(40), &err);
    EXPECT_EQ(rc, 8) << err;
    EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    EXPECT_EQ(out.find("ROGUE-CFG"), std::string::npos) << out;
  }
  EXPECT_EQ(requestsToA(CMD_SET_CONFIG), 0);
  EXPECT_EQ(fileBytes(stateDir / "gw1.cfg"), stored);
  EXPECT_EQ(backupFiles(m_dir), 0);
}

TEST_F(RogueMac, ConfigureSaveStopsWithTheWarningAndWritesNothing) {
  startWithRogue();
  openView();
  ASSERT_TRUE(waitListed(2));
  ASSERT_TRUE(apptest::selectListed(view(), "192.168.0.1", 0));
  m_capture->clear();
  int sheets = 0;
  apptest::onModal<ui::PropertySheet>(
      [&](ui::PropertySheet* sheet) {
        setText(record().sys.device_alias, "Renamed-GW");
        // Save is refused with the warning and the sheet stays; the operator cancels it.
        EXPECT_FALSE(sheet->save());
        sheet->cancel();
      },
      &sheets);
  view().onCommand(32775);
  ASSERT_TRUE(apptest::spinQt([&] { return sheets == 1; }, 8000));
  ASSERT_TRUE(waitBoxes(1));
  apptest::spinQt([] { return false; }, 1500);  // a write would have gone out by now
  ASSERT_EQ(ui().boxes().size(), 1u);
  EXPECT_EQ(ui().boxes()[0].text, "two devices answer as 00:50:BA:00:00:01: nothing was written");
  EXPECT_EQ(requestsToA(CMD_SET_CONFIG), 0);
  EXPECT_EQ(fileBytes(stateDir / "gw1.cfg"), stored);
  EXPECT_EQ(backupFiles(m_dir), 0);
}

// A (the gateway refuses the image: a wrong product) and the rogue that copies its MAC both
// answer the status poll after the transfer, with different words: what the gateway did is not
// known, and the dialog ends with the conflict's own text in its box, never "Programming...
// Done" nor the no-response box.
TEST_F(RogueMac, UpgradeDialogEndsWithTheConflictsTextWhenTwoDevicesAnswerTheStatusPoll) {
  startLan({{}, {"--mac", "00:50:BA:00:00:01", "--name", "ROGUE-FW"}});
  const std::filesystem::path image = m_dir / "fw.bin";
  std::string err;
  ASSERT_EQ(m_lan->run("gw1",
                       {VirtualLan::binary("gatewayd"), "--make-image", image.string(), "--version",
                        "2.05", "--size", "3000", "--bad-product"},
                       nullptr, std::chrono::seconds(10), &err),
            0)
      << err;
  openView();
  ASSERT_TRUE(waitListed(1));
  ASSERT_TRUE(apptest::selectListed(view(), "192.168.0.1", 0));
  const apptest::DialogUpgrade run = apptest::upgradeThroughDialog(view(), image.string(), 60000);
  ASSERT_TRUE(run.ended) << run.log() << " boxes " << ui().boxes().size();
  const std::vector<std::string> shown = run.texts();
  const std::string conflict =
      "two devices answer as 00:50:BA:00:00:01: the firmware status is unknown";
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), conflict);
  for (const std::string& t : shown) EXPECT_NE(t, "Programming... Done");
  ASSERT_EQ(ui().boxes().size(), 1u);
  EXPECT_EQ(ui().boxes()[0].text, conflict);
  EXPECT_EQ(ui().boxes()[0].caption, "Upgrade Firmware");
}

// While the upgraded gateway programs (8 s, silent), a rogue with its MAC answers alone from its
// own address: the status poll (with word 0) and the discovery, or the discovery only. Neither is
// the gateway coming back: the dialog and `vornet upgrade` end the wait as unknown with the
// conflict's text, never with "Programming... Done" (today's main showed it after 3 s).
TEST_F(RogueMac, ARogueAnsweringAloneWhileTheGatewayProgramsEndsTheWaitAsUnknown) {
  const std::string conflict =
      "two devices answer as 00:50:BA:00:00:01: the firmware status is unknown";
  struct Case {
    const char* what;
    std::vector<std::string> rogueFaults;
  };
  const Case cases[] = {{"the rogue answers the status poll", {}},
                        {"the rogue answers only the discovery", {"--fault", "loss=1,only=11"}}};
  for (const Case& c : cases) {
    for (const bool dialog : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (dialog ? ", the dialog" : ", vornet upgrade"));
      closeView();
      std::vector<std::string> rogue{"--mac", "00:50:BA:00:00:01", "--name", "ROGUE-FW"};
      rogue.insert(rogue.end(), c.rogueFaults.begin(), c.rogueFaults.end());
      startLan({{"--program-ms", "8000"}, rogue});
      const std::filesystem::path image = m_dir / "fw.bin";
      std::string err;
      ASSERT_EQ(m_lan->run("gw1",
                           {VirtualLan::binary("gatewayd"), "--make-image", image.string(),
                            "--version", "2.05", "--size", "3000"},
                           nullptr, std::chrono::seconds(10), &err),
                0)
          << err;
      if (dialog) {
        ui().clear();
        openView();
        ASSERT_TRUE(waitListed(2));
        ASSERT_TRUE(apptest::selectListed(view(), "192.168.0.1", 0));
        const apptest::DialogUpgrade run =
            apptest::upgradeThroughDialog(view(), image.string(), 60000);
        ASSERT_TRUE(run.ended) << run.log();
        EXPECT_FALSE(run.done()) << run.log();
        EXPECT_EQ(run.shown.empty() ? "" : run.shown.back().second, conflict) << run.log();
        EXPECT_EQ(ui().boxes().size(), 1u);
        EXPECT_EQ(ui().boxes().empty() ? "" : ui().boxes()[0].text, conflict);
      } else {
        std::string out;
        err.clear();
        const int rc = m_lan->run(
            "pc", {VirtualLan::binary("vornet"), "upgrade", image.string(), "--ip", "192.168.0.1"},
            &out, std::chrono::seconds(60), &err);
        EXPECT_EQ(rc, 15) << out << err;  // the gateway reported an error
        EXPECT_NE(err.find(conflict), std::string::npos) << err;
        EXPECT_EQ(err.find("Programming... Done"), std::string::npos) << err;
        EXPECT_EQ(out.find("Programming... Done"), std::string::npos) << out;
      }
    }
  }
}

}  // namespace
}  // namespace e2e
