#include "app/CTarnelView.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>
#include <utility>

#include "app/CMainFrame.h"
#include "app/ConfigBackup.h"
#include "app/DeviceListCtrl.h"
#include "app/Icons.h"
#include "app/RawConfigFile.h"
#include "app/ToolLauncher.h"
#include "config/ConfigDump.h"
#include "core/exchange/ExchangeTiming.h"
#include "core/sequencer/CommandIds.h"
#include "firmware/CUpgradeFwDlg.h"
#include "link/NetInterfaces.h"
#include "monitors/CSessionListDlg.h"
#include "monitors/CUserListDlg.h"
#include "monitors/CWanIpDlg.h"
#include "pages/CConfigure.h"
#include "pages/CLoginDlg.h"
#include "platform/Dispatcher.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"

namespace {

CTarnelView* g_view = nullptr;

constexpr int kRediscoveryAttempts = exchange::kRediscoveryAttempts;
constexpr plat::Millis kRediscoveryPauseMs = exchange::kRediscoveryPauseMs;
constexpr int kDeviceActionUpgrade = CommandSequencer::kDeviceActionUpgrade;
constexpr int kDeviceActionFactoryReset = CommandSequencer::kDeviceActionFactoryReset;

// The commands of the list's context menu, in its order.
constexpr unsigned kContextCommands[] = {cmd::Configure,    cmd::WanIp,        cmd::UpgradeFirmware,
                                         cmd::FactoryReset, cmd::UserList,     cmd::SessionList,
                                         cmd::SaveToFile,   cmd::ReadFromFile, cmd::Ping,
                                         cmd::BackUpConfig, cmd::RestoreConfig};

}  // namespace

CTarnelView::CTarnelView(QWidget* parent) : QWidget(parent) {
  setObjectName("CTarnelView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_list = new DeviceListCtrl(this);
  m_list->setItemIcon(gatewayIcon());
  layout->addWidget(m_list);

  // The device commands that neither the menu nor the toolbar offers are reached from here.
  m_contextMenu = new QMenu(this);
  for (unsigned id : kContextCommands) {
    QAction* a = m_contextMenu->addAction(QString::fromStdString(cmd::contextText(id)));
    ui::setControlId(a, id);
    a->setStatusTip(QString::fromStdString(cmd::statusPrompt(id)));
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
  }
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_list->reportView()),
                               static_cast<QAbstractItemView*>(m_list->iconView())}) {
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& pos) {
      m_contextMenu->popup(v->viewport()->mapToGlobal(pos));
    });
    // From the keyboard the menu opens at the current row (or the list's corner).
    for (const QKeySequence& keys :
         {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
      auto* key = new QShortcut(keys, v, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
      connect(key, &QShortcut::activated, this, [v] {
        const QRect row = v->visualRect(v->currentIndex());
        emit v->customContextMenuRequested(row.isValid() ? row.center() : QPoint(4, 4));
      });
    }
  }
  g_view = this;
}

CTarnelView::~CTarnelView() {
  // Taken out of the member first: joining serves the view's messages, and the worker's last
  // one would otherwise delete the worker under the join.
  if (std::unique_ptr<plat::Worker> worker = std::move(m_rediscovery)) {
    worker->requestStop();
    worker->join();  // serves what the worker sends to the view meanwhile
  }
  m_actionWorker.reset();
  m_exchange.close();
  if (g_view == this) g_view = nullptr;
}

CTarnelView* CTarnelView::instance() { return g_view; }

bool CTarnelView::OnInitialUpdate() {
  m_list->deleteAllItems();
  for (unsigned id : cmd::kDeviceButtons)
    if (id != cmd::FindDevice) EnableToolButton(id, 0);
  Cls_devices();
  if (!m_exchange.open()) {
    plat::messageBox(this, "PC Network Setup Error!\nProgram is going to exit ...", "Network Error",
                     plat::Icon::Stop);
    return false;
  }
  m_sequencer.startupDiscovery();
  return true;
}

void CTarnelView::onCommand(unsigned id) {
  // While the re-discovery worker sends on the view's socket, the commands that would close or
  // replace that socket wait for it: the toolbar has them disabled, and so does the view for
  // the menu and the context menu.
  const bool socketBusy = m_rediscoveryActive.load();
  // The dialogs bind port 777 themselves: a configuration read under way gives way to them as
  // it does to the sequencer's own commands.
  if (!socketBusy && (id == cmd::UpgradeFirmware || id == cmd::UserList || id == cmd::SessionList))
    m_sequencer.commandStarting();
  switch (id) {
    case cmd::FindDevice:
      if (!socketBusy) m_sequencer.findDevice();
      break;
    case cmd::Configure:
    case cmd::WanIp:
    case cmd::SaveToFile:
    case cmd::BackUpConfig:
    case cmd::RestoreConfig:
      if (!socketBusy) m_sequencer.readConfiguration(id);
      break;
    case cmd::FactoryReset:
      if (!socketBusy) m_sequencer.factoryReset();
      break;
    // These dialogs bind port 777 themselves (the upgrade also empties the registry when it
    // ends), so they wait while the view holds that port for an exchange of its own.
    case cmd::UpgradeFirmware:
      if (!socketBusy && !m_exchange.isOpen() && !m_monitorOpen) upgradeFirmware();
      break;
    case cmd::UserList:
      if (!socketBusy && !m_exchange.isOpen() && !m_monitorOpen) userList();
      break;
    case cmd::SessionList:
      if (!socketBusy && !m_exchange.isOpen() && !m_monitorOpen) sessionList();
      break;
    case cmd::ReadFromFile:
      readConfigureFromFile();
      break;
    case cmd::Ping:
      ping();
      break;
    case cmd::Exit:
      if (CMainFrame* f = CMainFrame::instance()) f->close();
      break;
    case cmd::ViewSmallIcon:
      setViewMode(id, DeviceListCtrl::SmallIcon);
      break;
    case cmd::ViewLargeIcon:
      setViewMode(id, DeviceListCtrl::LargeIcon);
      break;
    case cmd::ViewList:
      setViewMode(id, DeviceListCtrl::List);
      break;
    case cmd::ViewReport:
      setViewMode(id, DeviceListCtrl::Report);
      break;
    default:
      break;
  }
  // A command that stopped the reset's read ends its wait cursor too.
  if (m_resetReading &&
      !(m_sequencer.readingConfiguration() && m_sequencer.pendingCommand() == cmd::FactoryReset))
    endResetRead();
}

plat::LRESULT CTarnelView::windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (msg) {
    case plat::WM_TIMER: {
      const bool discovering = m_sequencer.discovering();
      m_sequencer.timer(static_cast<unsigned>(wParam));
      if (discovering && !m_sequencer.discovering() && m_discoveryDone) m_discoveryDone();
      return 0;
    }
    case WM_SETUP_SOCKET:
      m_exchange.onNotification(wParam, lParam);
      return 0;
    case WM_CONFIGURE_READY:
      m_sequencer.configureReady();
      return 0;
    case WM_DATA_READY:
      onDataReady();
      return 0;
    case WM_WAIT_CURSOR:
      m_sequencer.waitCursorMessage(static_cast<int>(wParam));
      return 0;
    case WM_DEVICE_ACTION:
      onDeviceAction(static_cast<int>(wParam));
      return 0;
    case WM_REDISCOVERY_DONE:
      if (m_rediscovery && m_rediscovery->finished()) m_rediscovery.reset();
      return 0;
    default:
      return 0;
  }
}

void CTarnelView::WaitForRestart(int seconds) { m_sequencer.waitForRestart(seconds); }

// ---- the sequencer's port ----

bool CTarnelView::closeSocket() { return m_exchange.close(); }

void CTarnelView::openSocket() { m_exchange.open(); }

void CTarnelView::send(std::uint8_t command, bool addressed) {
  m_exchange.sendCommand(command, addressed);
}

void CTarnelView::setTimer(unsigned id, unsigned periodMs) { plat::setTimer(this, id, periodMs); }

void CTarnelView::killTimer(unsigned id) { plat::killTimer(this, id); }

void CTarnelView::post(unsigned msg) { plat::postMessage(this, msg, 0, 0); }

plat::Answer CTarnelView::messageBox(const std::string& text, const std::string& caption,
                                     plat::Icon icon, plat::Buttons buttons) {
  plat::MessageBoxRequest req;
  req.owner = this;
  req.text = text;
  req.caption = caption;
  req.icon = icon;
  req.buttons = buttons;
  // The reason found just before rides along under "Not Found", which itself stays as it is.
  if (text == "Not Found") req.details = std::exchange(m_notFoundReason, std::string());
  return plat::ui().messageBox(req);
}

void CTarnelView::clearList() { m_list->deleteAllItems(); }

bool CTarnelView::registryEmpty() { return deviceList_GetHeadPos() == nullptr; }

void CTarnelView::clearRegistry() {
  Cls_devices();
  m_list->deleteAllItems();
  Del_deviceList();
}

void CTarnelView::listReady() { fillList(registrySnapshot()); }

void CTarnelView::repaintView() {
  repaint();  // really, not only as the dialogs service does: the event loop is blocked next
  plat::ui().repaint(this);
}

void CTarnelView::enableButton(unsigned id, bool enable) { EnableToolButton(id, enable ? 1 : 0); }

void CTarnelView::setStatusText(const std::string& text) { SetStatusText(text); }

void CTarnelView::showNotFoundReason() {
  char why[256] = {};
  m_notFoundReason.clear();
  if (notFoundReason(why, sizeof why) == kReasonNone) return;
  m_notFoundReason = why;
  SetStatusText(why);
}

void CTarnelView::beginWaitCursor() { plat::ui().beginWaitCursor(); }

void CTarnelView::restoreWaitCursor() { plat::ui().restoreWaitCursor(); }

void CTarnelView::endWaitCursor() { plat::ui().endWaitCursor(); }

bool CTarnelView::selectDevice(bool withAddress) {
  int row = m_list->itemCount() > 0 ? m_list->firstSelected() : -1;
  if (row < 0) {
    plat::messageBox(this, "Have to select one device", "Error", plat::Icon::Stop);
    return false;
  }
  m_selectedIndex = row;
  if (withAddress) m_selectedAddress = m_list->itemText(row, 1).toStdString();
  return true;
}

const device_info* CTarnelView::selectedEntry() const {
  return m_selectedIndex >= 0 ? GetCurDevice(static_cast<unsigned>(m_selectedIndex)) : nullptr;
}

bool CTarnelView::promptLogin() { return PromptLogin(selectedEntry()) != 0; }

bool CTarnelView::lookUpEntry() {
  const device_info* dev = selectedEntry();
  if (!dev) {
    plat::messageBox(this, "No Device Info", "Internal Error", plat::Icon::Stop);
    return false;
  }
  std::memcpy(&ThisDevice_mem, dev, sizeof ThisDevice_mem);
  return true;
}

bool CTarnelView::openConfigureSheet() {
  // The backup is settled while the sheet is still open, so that the operator who will not
  // save without one keeps the sheet and its edits.
  m_backupSettled = false;
  const bool saved = OpenConfigureSheet(this, selectedEntry(), [this] {
                       m_backupSettled = backUpOrAsk(false);
                       return m_backupSettled;
                     }) != 0;
  if (!saved) m_backupSettled = false;
  return saved;
}

void CTarnelView::saveToFile() {
  plat::FileDialogRequest req;
  req.save = true;
  req.owner = this;
  req.suggestedName = "TLxx_Setting.txt";
  req.overwritePrompt = true;
  std::optional<std::string> path = plat::ui().fileDialog(req);
  if (!path) return;
  Configuration record;
  std::memcpy(&record, devCfg_mem, sizeof record);
  int result = DumpConfiguration(record, path->c_str());
  if (result < 1)
    plat::messageBox(this, "Write Fail", "Write", plat::Icon::Stop);
  else
    plat::messageBox(this, "Write OK", "Write", plat::Icon::Information);
}

void CTarnelView::configurationArrived() {
  endResetRead();
  std::memcpy(&m_lastRead, devCfg_mem, sizeof m_lastRead);
}

bool CTarnelView::backUpOrAsk(bool reset) {
  // Two devices answered the read: its record is nobody's to back up or write back.
  if (!m_exchange.writeAllowed()) return false;
  return appbackup::saveAutomaticBackup(this, m_lastRead,
                                        reset ? appbackup::Before::Reset : appbackup::Before::Save);
}

bool CTarnelView::backUpBeforeWrite() {
  if (std::exchange(m_backupSettled, false)) return true;
  return backUpOrAsk(m_sequencer.pendingCommand() == cmd::FactoryReset);
}

bool CTarnelView::readsBeforeReset() {
  // The read takes up to two seconds with nothing else to show for it.
  m_resetReading = true;
  plat::ui().beginWaitCursor();
  SetStatusText(appbackup::kReadingForBackupText);
  return true;
}

void CTarnelView::endResetRead() {
  if (!std::exchange(m_resetReading, false)) return;
  plat::ui().endWaitCursor();
  SetStatusText("  ");
}

bool CTarnelView::resetWithoutBackup() {
  endResetRead();
  return appbackup::askWithoutBackup(this, appbackup::kNoAnswerReason, appbackup::Before::Reset);
}

void CTarnelView::backUpToFile() { appbackup::backUpToFile(this, m_lastRead); }

bool CTarnelView::chooseRestore() {
  Configuration record = m_lastRead;
  if (!appbackup::chooseRestore(this, record)) return false;
  std::memcpy(devCfg_mem, &record, sizeof record);
  return true;
}

void CTarnelView::startDeviceAction(int action) {
  m_deviceAction = action;
  m_actionWorker.reset();  // the previous one ended right after its post
  m_actionWorker = std::make_unique<plat::Worker>([this](plat::Worker&) {
    int action = m_deviceAction.load();
    if (action == kDeviceActionUpgrade || action == kDeviceActionFactoryReset)
      plat::postMessage(this, WM_DEVICE_ACTION, static_cast<plat::WPARAM>(action), 0);
  });
}

void CTarnelView::restartWait(int seconds) {
  // The window thread serves nothing meanwhile, input included; the frame is painted by hand.
  for (int i = 0; i < seconds; ++i) {
    plat::sleepMs(1000);
    window()->repaint();
    plat::ui().repaint(nullptr);  // the main frame
  }
}

void CTarnelView::startRediscovery() {
  m_rediscovery.reset();  // a worker from before has ended (commands wait while one runs)
  m_rediscoveryActive = true;
  plat::SOCKET sock = m_exchange.socket();
  m_rediscovery =
      std::make_unique<plat::Worker>([this, sock](plat::Worker& self) { rediscover(self, sock); });
}

// ---- the list ----

std::vector<device_info> CTarnelView::registrySnapshot() {
  std::vector<device_info> devices(DEVICE_SLOTS);
  int n = copyDeviceList(devices.data(), DEVICE_SLOTS);
  devices.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return devices;
}

void CTarnelView::fillList(const std::vector<device_info>& devices) {
  for (const device_info& d : devices) {
    char name[21];
    std::memcpy(name, d.sys.device_alias, 20);
    name[20] = '\0';
    int row = m_list->insertItem(QString::fromLatin1(name));
    std::uint32_t lanIp;
    std::memcpy(&lanIp, d.lan_port.ip_addr, 4);
    m_list->setItemText(row, 1, QString::fromStdString(plat::net::dotted(lanIp)));
  }
  m_list->selectItem(0);
}

void CTarnelView::enableDeviceButtons(bool enable, bool findDeviceToo) {
  for (unsigned id : cmd::kDeviceButtons)
    if (findDeviceToo || id != cmd::FindDevice) EnableToolButton(id, enable ? 1 : 0);
}

// ---- the dialogs ----

void CTarnelView::onDataReady() {
  CWanIpDlg dlg(nullptr);
  dlg.exec();
}

void CTarnelView::onDeviceAction(int action) {
  if (action == kDeviceActionUpgrade)
    upgradeFirmwareDialog();
  else if (action == kDeviceActionFactoryReset)
    m_sequencer.factoryResetConfirmed();
}

void CTarnelView::upgradeFirmware() {
  std::uint32_t pcAddr = GetHostIP();  // network order: the first octet is the low byte
  if (!selectDevice(true)) return;
  // On a PC with several interfaces: the address of the one the selected gateway answered on.
  if (const device_info* dev = selectedEntry()) pcAddr = pcAddressFor(dev);
  const std::string pcText = plat::net::dotted(pcAddr);
  // IsSameNet splits its texts in place: scratch copies. The PC's class decides how many
  // leading octets must agree.
  std::string pc = pcText, device = m_selectedAddress;
  const int octets = WhichClass(static_cast<int>(pcAddr & 0xFF));
  if (!IsSameNet(pc.data(), device.data(), octets)) {
    plat::messageBox(this, "The device is NOT in the same network", "network problem",
                     plat::Icon::Stop);
    return;
  }
  startDeviceAction(kDeviceActionUpgrade);
}

void CTarnelView::upgradeFirmwareDialog() {
  // A second request posted before the first dialog opened would stack a dialog on it.
  if (m_monitorOpen || m_rediscoveryActive.load()) return;
  if (!lookUpEntry()) return;
  bool finished = false;
  m_monitorOpen = true;
  runUpgradeFirmwareDialog(m_selectedAddress, &finished);
  m_monitorOpen = false;
  // "Finish": the gateway programs its image and restarts; find it again.
  if (finished) WaitForRestart(0);
}

void CTarnelView::userList() {
  if (!selectDevice(true)) return;
  if (!lookUpEntry()) return;
  m_monitorOpen = true;
  runUserListDialog();
  m_monitorOpen = false;
}

void CTarnelView::sessionList() {
  if (!selectDevice(false)) return;
  if (!lookUpEntry()) return;
  m_monitorOpen = true;
  runSessionListDialog();
  m_monitorOpen = false;
}

// ---- re-discovery ----

void CTarnelView::rediscover(plat::Worker& self, plat::SOCKET sock) {
  plat::ui().beginWaitCursor();
  int attempts = 0;
  while (!self.stopRequested() && deviceList_Count() == 0 && attempts < kRediscoveryAttempts) {
    plat::postMessage(this, WM_WAIT_CURSOR, 0, 0);
    SendCommand(sock, CMD_DISCOVER, plat::net::ADDR_BROADCAST, 0);
    plat::sleepMs(kRediscoveryPauseMs);
    ++attempts;
  }
  if (!self.stopRequested()) {
    if (deviceList_Count() > 0) {
      plat::invokeOnWindowThread([this] {
        m_list->deleteAllItems();
        m_exchange.close();
        fillList(registrySnapshot());
      });
      plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
      enableDeviceButtons(true, true);
    } else {
      plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
      plat::invokeOnWindowThread([this] { m_exchange.close(); });
      EnableToolButton(cmd::FindDevice, 1);
      if (!self.stopRequested()) {
        showNotFoundReason();
        messageBox("Not Found", "Find Device", plat::Icon::Exclamation, plat::Buttons::Ok);
      }
    }
  }
  plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
  m_rediscoveryActive = false;
  if (!self.stopRequested()) plat::ui().repaint(this);
  plat::postMessage(this, WM_REDISCOVERY_DONE, 0, 0);
}

// ---- the smaller commands ----

void CTarnelView::readConfigureFromFile() {
  // Nothing is shown when the file cannot be written.
  writeRawConfigFile("out_err.txt");
}

void CTarnelView::ping() {
  int row = m_list->itemCount() > 0 ? m_list->firstSelected() : -1;
  unsigned result = launchPing(row >= 0 ? m_list->itemText(row, 1).toStdString() : "");
  if (auto m = pingResultMessage(result))
    plat::messageBox(this, m->text, m->caption, plat::Icon::Stop);
}

void CTarnelView::setViewMode(unsigned commandId, int mode) {
  m_list->setMode(mode);
  m_viewMode = m_list->mode();
  if (CMainFrame* f = CMainFrame::instance()) f->checkViewMode(commandId);
}
