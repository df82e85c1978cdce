/*
 * Provides the shared ground for the page tests: a known record, a registered device, simulated
 * typing and checks on boxes and bytes. SetUp fills the record and then copies its beginning into
 * a device list entry, so the order matters. The sheet is built only when showPage first needs it,
 * which leaves a test time to alter the record. Typing helpers send key events, so the limits of
 * the widgets apply as they do for a user.
 */
#include "tests/pages/PagesFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "pages/Selection.h"
#include "platform/Socket.h"
#include "platform/qt/QtBackend.h"
#include "tests/support/qt/QtEnvironment.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace vtest {
namespace {

// The pointer is kept only so that the registration runs during static initialisation, before the
// tests start. GoogleTest owns the environment object.
[[maybe_unused]] auto* g_env =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment("test_pages", [] {
      // The PC's address as the Local Port page sees it.
      ::setenv("VORNET_HOST_ADDR", "192.168.0.10", 1);
    }));

// A record as a gateway sends it: every byte distinct-ish, then the edited fields set to sound
// values (texts zero-filled, as the gateway keeps them).
void fillBaseRecord(Configuration& c) {
  auto* raw = reinterpret_cast<std::uint8_t*>(&c);
  // As 7 is odd, the pattern repeats only after 256 bytes, so a stray write is likely to show.
  // Byte 67, for example, starts as 472 cut to 216.
  for (std::size_t i = 0; i < kConfigurationSize; ++i)
    raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::uint8_t wan[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const std::uint8_t lan[6] = {0x00, 0x50, 0xBA, 0x12, 0x34, 0x56};
  std::memcpy(c.protected_info.WAN_node_addr, wan, 6);
  std::memcpy(c.protected_info.LAN_node_addr, lan, 6);
  setText(c.sys.device_alias, "gw1");
  setText(c.sys.user_password, "ab12");
  c.wan_port.port_type = 0x05;
  setIp(c.lan_port.ip_addr, ip("192.168.0.1"));
  setIp(c.lan_port.net_mask, ip("255.255.255.0"));
  setIp(c.wan_port.ip_addr, ip("10.0.0.2"));
  setIp(c.wan_port.net_mask, ip("255.0.0.0"));
  setU16(c.dhcp_opt.DHCP_server_enable, 1);
  setIp(c.dhcp_opt.DHCP_start_addr, ip("192.168.0.100"));
  // From .100 to .149 is 50 addresses, the pool size the Local Port tests expect.
  setIp(c.dhcp_opt.DHCP_end_addr, ip("192.168.0.149"));
  setU16(c.dhcp_opt.DHCP_client_enable, 1);
  setIp(c.DefaultGateWay, ip("10.0.0.1"));
  setIp(c.DomainNameSrv, ip("10.0.0.53"));
  setIp(c.DomainNameSrv2, 0);
  setText(c.domain_name, "example.net");
  setText(c.PPPoE_Account.username, "user@isp");
  setText(c.PPPoE_Account.password, "secret");
  setU16(c.PPPoE_idle_time, 300);
  setU16(c.mgmt_flag, 0x0021);  // bits of no page's own
  setText(c.ServiceName, "svc");
}

}  // namespace

Bytes recordBytes() {
  Bytes b;
  std::memcpy(b.data(), devCfg_mem, b.size());
  return b;
}

std::uint32_t ip(const char* dotted) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

void typeText(QLineEdit* edit, const QString& text) {
  edit->clear();
  // keyClicks knows ASCII keys only; other characters arrive as key events carrying their text.
  for (QChar c : text) {
    if (c.unicode() < 0x80)
      QTest::keyClick(edit, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

void typeAddress(ui::IpAddressCtrl* ctrl, const char* dotted) {
  const QStringList parts = QString(dotted).split('.');
  for (int i = 0; i < 4 && i < parts.size(); ++i) typeText(ctrl->fieldEdit(i), parts[i]);
}

void whenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
    QWidget* modal = QApplication::activeModalWidget();
    // Polls every 10 ms until a modal widget appears. After five seconds it gives up without
    // calling act.
    if (!modal && clock->elapsed() < 5000) return;
    // Stopped before act runs, so an event loop started inside act cannot fire the timer a second
    // time.
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (modal) act(modal);
  });
  timer->start(10);
}

void PagesTest::SetUp() {
  fillBaseRecord(m_cfg);
  registerDevice("ab12");
  // Cleared so that a value left by an earlier test cannot satisfy a check.
  SheetLanIP = 0;
}

void PagesTest::TearDown() {
  m_sheet.reset();
  Cls_devices();
  Del_deviceList();
}

void PagesTest::registerDevice(const char* password, std::uint8_t major, std::uint8_t minor) {
  Cls_devices();
  Del_deviceList();
  device_info dev{};
  // The entry begins with the same 84 bytes as the record. It is a copy, so later changes to the
  // record do not reach it.
  std::memcpy(&dev, devCfg_mem, 84);
  std::memset(dev.sys.user_password, 0, sizeof dev.sys.user_password);
  // At most six bytes are copied over the zeroed field, so a full-length password has no closing
  // zero.
  std::memcpy(dev.sys.user_password, password, std::min<std::size_t>(std::strlen(password), 6));
  dev.fwMajor = major;
  dev.fwMinor = minor;
  AddToDevList(&dev);
  g_selectedIndex = 0;
}

CConfigure& PagesTest::openSheet() {
  m_sheet = createConfigureSheet(nullptr);
  m_sheet->show();
  return *m_sheet;
}

QWidget* PagesTest::showPage(int index) {
  if (!m_sheet) openSheet();
  // The result is ignored: if the current page refuses to be left, the requested page is still
  // returned but is not active.
  m_sheet->setActivePage(index);
  return m_sheet->page(index);
}

std::vector<Box> PagesTest::boxes() const {
  std::vector<Box> out;
  for (const auto& b : const_cast<vtest::ScopedUi&>(m_ui)->boxes())
    out.push_back({b.text, b.caption, b.icon});
  return out;
}

void PagesTest::expectBoxes(std::initializer_list<Box> expected) const {
  const auto got = boxes();
  // A failure here ends only this helper, and the calling test carries on.
  ASSERT_EQ(got.size(), expected.size());
  std::size_t i = 0;
  for (const Box& e : expected) {
    EXPECT_EQ(got[i].text, e.text) << "box " << i;
    EXPECT_EQ(got[i].caption, e.caption) << "box " << i;
    EXPECT_EQ(got[i].icon, e.icon) << "box " << i;
    ++i;
  }
}

// Both ends of a range are included, so {67, 74} covers eight bytes. Bytes inside a range may
// change but do not have to.
void expectOnlyChanged(const Bytes& before, const Bytes& after, const Ranges& allowed) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    bool ok = false;
    for (auto [first, last] : allowed) ok = ok || (i >= first && i <= last);
    if (!ok) {
      EXPECT_EQ(before[i], after[i]) << "byte " << i << " changed";
    }
  }
}

}  // namespace vtest
