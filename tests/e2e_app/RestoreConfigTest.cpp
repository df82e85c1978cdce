// "Back Up Configuration…" and "Restore Configuration…" from the device list's context menu
// against gatewayd: a factory reset, backed up first, undone through the normal Save path.
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/RestoreConfirmDlg.h"
#include "config/ConfigValues.h"
#include "config/Configuration.h"
#include "tests/support/qt/E2eAppFixture.h"

namespace e2e {
namespace {

Bytes readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class RestoreVirtual : public E2eApp {
 protected:
  void SetUp() override {
    E2eApp::SetUp();
    if (IsSkipped()) return;
    // A second of quiet before the clock jumps: a loaded machine's gateway still answers first,
    // so the write goes out once and is not re-sent.
    plat::useVirtualClock(true, 1000);
  }
};

TEST_F(RestoreVirtual, TheContextMenuOffersBothAndTheFrameNeither) {
  std::vector<std::string> texts;
  for (unsigned id : {cmd::BackUpConfig, cmd::RestoreConfig}) {
    EXPECT_EQ(cmd::menuText(id), "") << id;
    texts.push_back(cmd::contextText(id));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Back Up Configuration\u2026",
                                             "Restore Configuration\u2026"}));
}

TEST_F(RestoreVirtual, AFactoryResetIsUndoneFromTheBackup) {
  // The gateway starts from a stored record that is not its factory one.
  const std::filesystem::path state = m_dir / "gwstate";
  std::filesystem::create_directories(state);
  Bytes stored(508, 0);
  const Bytes head = hex("34 12  00 50 BA 01 00 01  00 50 BA 00 00 01  10 00");
  std::copy(head.begin(), head.end(), stored.begin());
  const std::string name = "Office-3";
  std::copy(name.begin(), name.end(), stored.begin() + 32);
  const Bytes lan = hex("00 C0 A8 00 01 FF FF FF 00");
  std::copy(lan.begin(), lan.end(), stored.begin() + 66);
  // A WAN side that the pages' rules accept, as the restore checks the record first.
  {
    Configuration cfg{};
    std::memcpy(&cfg, stored.data(), 508);
    for (auto [name, value] : {std::pair{"wan_port.ip_addr", "10.10.1.2"},
                               std::pair{"wan_port.net_mask", "255.255.255.0"},
                               std::pair{"DefaultGateWay", "10.10.1.1"}})
      if (const ConfigField* f = findConfigField(name)) {
        EXPECT_FALSE(parseConfigValue(*f, value, cfg)) << name;
      }
    std::memcpy(stored.data(), &cfg, 508);
  }
  stored[440] = 23;  // Telnet_Port, carried
  stored[507] = 0x5A;
  std::ofstream(state / "gw1.cfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(stored.data()), 508);
  startLan({{"--restart-ms", "1000", "--state-dir", state.string()}});
  openView();
  ASSERT_TRUE(waitListed(1));

  // Back Up Configuration…: the record as the gateway sent it, raw, owner only.
  const auto saved = m_dir / "office.cfg";
  ui().answerFileDialog(saved.string());
  view().onCommand(cmd::BackUpConfig);
  ASSERT_TRUE(waitBoxes(1, 5000));
  EXPECT_EQ(ui().boxes()[0].text, "Write OK");
  EXPECT_EQ(ui().fileDialogs()[0].suggestedName, "00-50-BA-00-00-01.cfg");
  const Bytes before = readBytes(saved);
  EXPECT_EQ(before, stored);
  EXPECT_EQ((std::filesystem::status(saved).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Factory reset: the name goes back to the factory one.
  ui().clear();
  ui().answerNext(plat::Answer::Ok);
  view().onCommand(cmd::FactoryReset);
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 5000));
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 20000));
  ASSERT_TRUE(apptest::spinQt([&] { return list().itemCount() == 1; }, 2000));
  EXPECT_EQ(list().itemText(0, 0), "GX-410-1");
  const Bytes reset = readBytes(state / "gw1.cfg");
  ASSERT_EQ(reset.size(), 508u);
  // The reset read the record first and backed it up.
  const auto dir = m_dir / "state/vornet/backups/00-50-BA-00-00-01";
  auto backupsNow = [&] {
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  };
  ASSERT_EQ(backupsNow().size(), 1u);
  EXPECT_EQ(readBytes(backupsNow()[0]), stored);

  // Restore Configuration…: the differences first, then the normal write and restart wait.
  ui().clear();
  m_capture->clear();
  ui().answerFileDialog(saved.string());
  std::vector<std::string> changes;
  apptest::onModal<RestoreConfirmDlg>([&](RestoreConfirmDlg* dlg) {
    for (int i = 0; i < dlg->list()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = dlg->list()->topLevelItem(i);
      changes.push_back((it->text(0) + ": " + it->text(1) + " -> " + it->text(2)).toStdString());
    }
    dlg->yesButton()->click();
  });
  view().onCommand(cmd::RestoreConfig);
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 8000))
      << (ui().boxes().empty() ? "" : ui().boxes()[0].text);
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 30000));
  ASSERT_TRUE(apptest::spinQt([&] { return list().itemCount() == 1; }, 2000));
  EXPECT_TRUE(ui().boxes().empty());
  EXPECT_NE(std::find(changes.begin(), changes.end(), "sys.device_alias: GX-410-1 -> Office-3"),
            changes.end());
  EXPECT_EQ(list().itemText(0, 0), "Office-3");
  ASSERT_EQ(m_capture->requests(3).size(), 1u);
  // The gateway holds its backed-up record again, except the identity bytes (protected_info
  // and filler), which are kept from the target as it now is.
  Bytes want = before;
  std::copy(reset.begin(), reset.begin() + 32, want.begin());
  want[507] = reset[507];
  EXPECT_EQ(readBytes(state / "gw1.cfg"), want);
  EXPECT_EQ(want[440], 23);

  // The write was preceded by an automatic backup of the reset record.
  ASSERT_EQ(backupsNow().size(), 2u);
  EXPECT_EQ(readBytes(backupsNow()[1]), reset);

  // A file that is not a record: the reason, and nothing sent.
  ui().clear();
  m_capture->clear();
  std::ofstream(m_dir / "short.cfg") << "not a record";
  ui().answerFileDialog((m_dir / "short.cfg").string());
  view().onCommand(cmd::RestoreConfig);
  ASSERT_TRUE(waitBoxes(1, 5000));
  EXPECT_NE(ui().boxes()[0].text.find("is not a configuration record: 12 bytes, expected 508"),
            std::string::npos)
      << ui().boxes()[0].text;
  apptest::spinQt([] { return false; }, 500);
  EXPECT_TRUE(m_capture->requests(3).empty());
}

}  // namespace
}  // namespace e2e
