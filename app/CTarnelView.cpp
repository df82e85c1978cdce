#include "app/CTarnelView.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>

#include "app/CMainFrame.h"
#include "app/CommandIds.h"
#include "app/DeviceListCtrl.h"
#include "app/Icons.h"
#include "app/RawConfigFile.h"
#include "app/ToolLauncher.h"
#include "config/ConfigDump.h"
#include "firmware/CUpgradeFwDlg.h"
#include "monitors/CSessionListDlg.h"
#include "monitors/CUserListDlg.h"
#include "monitors/CWanIpDlg.h"
#include "pages/CConfigure.h"
#include "pages/CLoginDlg.h"
#include "pages/Selection.h"
#include "platform/Dispatcher.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"

namespace {

CTarnelView* g_view = nullptr;

constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;  // every caller passes -1; the library ignores it
constexpr unsigned kStartupDiscoveryMs = 500;
constexpr unsigned kFindDiscoveryMs = 200;
constexpr unsigned kConfigTimerMs = 200;
constexpr unsigned kFactoryResetTimerMs = 500;
constexpr int kGetConfigResends = 8;
constexpr int kSetConfigResends = 2;
constexpr int kRediscoveryAttempts = 86;
constexpr plat::Millis kRediscoveryPauseMs = 500;
constexpr int kDeviceActionUpgrade = 1;
constexpr int kDeviceActionFactoryReset = 2;

const char kSavingText[] = "Device Saving ... Please wait for a while ...";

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
  for (auto [id, text] : {std::pair{cmd::Configure, "Configure"},
                          {cmd::WanIp, "WAN IP"},
                          {cmd::UpgradeFirmware, "Upgrade Firmware"},
                          {cmd::FactoryReset, "Factory Reset"},
                          {cmd::UserList, "User List"},
                          {cmd::SessionList, "Session List"},
                          {cmd::SaveToFile, "Save Configure To File"},
                          {cmd::ReadFromFile, "Read Configure from File"},
                          {cmd::Ping, "Ping"}}) {
    QAction* a = m_contextMenu->addAction(text);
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
  CloseMySocket(&m_socket);
  if (g_view == this) g_view = nullptr;
}

CTarnelView* CTarnelView::instance() { return g_view; }

bool CTarnelView::OnInitialUpdate() {
  m_list->deleteAllItems();
  for (unsigned id : cmd::kDeviceButtons)
    if (id != cmd::FindDevice) EnableToolButton(id, 0);
  Cls_devices();
  m_socket = DSocket_Open(this, &m_pcAddr);
  if (m_socket == 0) {
    plat::messageBox(this, "PC Network Setup Error!\nProgram is going to exit ...", "Network Error",
                     plat::Icon::Stop);
    return false;
  }
  m_cmdState[0] = 1;
  plat::setTimer(this, TIMER_DISCOVERY, kStartupDiscoveryMs);
  SendCommand(m_socket, CMD_DISCOVER, kBroadcast, 0);
  return true;
}

void CTarnelView::onCommand(unsigned id) {
  // While the re-discovery worker sends on the view's socket, the commands that would close or
  // replace that socket wait for it: the toolbar has them disabled, and so does the view for
  // the menu and the context menu.
  const bool socketBusy = m_rediscoveryActive.load();
  switch (id) {
    case cmd::FindDevice:
      if (!socketBusy) OnFindDevice();
      break;
    case cmd::Configure:
    case cmd::WanIp:
    case cmd::SaveToFile:
      if (!socketBusy) readConfiguration(id);
      break;
    case cmd::FactoryReset:
      if (!socketBusy) factoryReset();
      break;
    // These dialogs bind port 777 themselves (the upgrade also empties the registry when it
    // ends), so they wait while the view holds that port for an exchange of its own.
    case cmd::UpgradeFirmware:
      if (!socketBusy && m_socket == 0 && !m_monitorOpen) upgradeFirmware();
      break;
    case cmd::UserList:
      if (!socketBusy && m_socket == 0 && !m_monitorOpen) userList();
      break;
    case cmd::SessionList:
      if (!socketBusy && m_socket == 0 && !m_monitorOpen) sessionList();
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
}

plat::LRESULT CTarnelView::windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (msg) {
    case plat::WM_TIMER:
      switch (wParam) {
        case TIMER_DISCOVERY:
          onDiscoveryTick();
          break;
        case TIMER_GET_CONFIG:
          onGetConfigTick();
          break;
        case TIMER_SET_CONFIG:
          onSetConfigTick();
          break;
        default:  // TIMER_FACTORY_RESET ends at its first tick
          plat::killTimer(this, static_cast<plat::UINT>(wParam));
          break;
      }
      return 0;
    case WM_SETUP_SOCKET:
      onSetupSocket(wParam, lParam);
      return 0;
    case WM_CONFIGURE_READY:
      onConfigureReady();
      return 0;
    case WM_DATA_READY:
      onDataReady();
      return 0;
    case WM_WAIT_CURSOR:
      onWaitCursor(static_cast<int>(wParam));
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

// ---- discovery ----

void CTarnelView::OnFindDevice() {
  if (!CloseMySocket(&m_socket)) return;
  enableDeviceButtons(false, true);
  Cls_devices();
  m_list->deleteAllItems();
  Del_deviceList();
  m_socket = DSocket_Open(this, &m_pcAddr);
  plat::ui().beginWaitCursor();
  m_cmdState[0] = 5;
  plat::setTimer(this, TIMER_DISCOVERY, kFindDiscoveryMs);
  SendCommand(m_socket, CMD_DISCOVER, kBroadcast, 0);
}

void CTarnelView::onDiscoveryTick() {
  POSITION head = deviceList_GetHeadPos();
  m_list->deleteAllItems();
  if (m_cmdState[0] > 0) {
    --m_cmdState[0];
    SendCommand(m_socket, CMD_DISCOVER, kBroadcast, 0);
    plat::ui().restoreWaitCursor();
    return;
  }
  if (m_cmdState[0] == 0 && head != nullptr) {
    plat::ui().endWaitCursor();
    plat::killTimer(this, TIMER_DISCOVERY);
    CloseMySocket(&m_socket);
    fillList(registrySnapshot());
    enableDeviceButtons(true, true);
    SetStatusText("");
  } else {
    plat::killTimer(this, TIMER_DISCOVERY);
    CloseMySocket(&m_socket);
    plat::ui().endWaitCursor();
    EnableToolButton(cmd::FindDevice, 1);
    plat::messageBox(this, "Not Found", "Find Device", plat::Icon::Exclamation);
  }
  discoveryEnded();
}

void CTarnelView::discoveryEnded() {
  if (m_discoveryDone) m_discoveryDone();
}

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

void CTarnelView::onSetupSocket(plat::WPARAM wParam, plat::LPARAM lParam) {
  if (plat::hiWord(lParam) != 0) {
    plat::messageBox(this, "Async Datagram error!", "Socket Error", plat::Icon::Stop);
    return;
  }
  if (plat::loWord(lParam) == plat::FD_READ)
    Receive(static_cast<plat::SOCKET>(wParam), m_pcAddr, this, m_cmdState);
}

// ---- selection ----

bool CTarnelView::selectDevice(bool withAddress) {
  int row = m_list->itemCount() > 0 ? m_list->firstSelected() : -1;
  if (row < 0) {
    plat::messageBox(this, "Have to select one device", "Error", plat::Icon::Stop);
    return false;
  }
  g_selectedIndex = row;
  if (withAddress) m_selectedAddress = m_list->itemText(row, 1).toStdString();
  return true;
}

bool CTarnelView::lookUpEntry() {
  device_info* dev =
      g_selectedIndex >= 0 ? GetCurDevice(static_cast<unsigned>(g_selectedIndex)) : nullptr;
  if (!dev) {
    plat::messageBox(this, "No Device Info", "Internal Error", plat::Icon::Stop);
    return false;
  }
  std::memcpy(&ThisDevice_mem, dev, sizeof ThisDevice_mem);
  return true;
}

// ---- configuration read, sheet, write ----

void CTarnelView::readConfiguration(unsigned commandId) {
  m_pendingCommand = commandId;
  if (!CloseMySocket(&m_socket)) return;
  if (!selectDevice(true)) return;
  if (!PromptLogin()) return;
  if (!lookUpEntry()) return;
  m_socket = DSocket_Open(this, &m_pcAddr);
  m_cmdState[1] = kGetConfigResends;
  plat::setTimer(this, TIMER_GET_CONFIG, kConfigTimerMs);
  SendCommand(m_socket, CMD_GET_CONFIG, kBroadcast, 1);
}

void CTarnelView::onGetConfigTick() {
  if (m_cmdState[1] > 0) {
    --m_cmdState[1];
    SendCommand(m_socket, CMD_GET_CONFIG, kBroadcast, 1);
    return;
  }
  plat::killTimer(this, TIMER_GET_CONFIG);
  CloseMySocket(&m_socket);
  if (m_cmdState[1] == 0) {
    plat::messageBox(this, "No response!", "Command Timeout", plat::Icon::Exclamation);
    return;
  }
  switch (m_pendingCommand) {
    case cmd::Configure:
      plat::postMessage(this, WM_CONFIGURE_READY, 0, 0);
      break;
    case cmd::WanIp:
      plat::postMessage(this, WM_DATA_READY, 0, 0);
      break;
    case cmd::SaveToFile:
      saveConfigurationToFile();
      break;
    default:
      break;
  }
}

void CTarnelView::onConfigureReady() {
  if (!OpenConfigureSheet(this)) return;
  if (!CloseMySocket(&m_socket)) return;
  m_socket = DSocket_Open(this, &m_pcAddr);
  m_cmdState[2] = kSetConfigResends;
  plat::setTimer(this, TIMER_SET_CONFIG, kConfigTimerMs);
  SendCommand(m_socket, CMD_SET_CONFIG, kBroadcast, 1);
}

void CTarnelView::onSetConfigTick() {
  if (m_cmdState[2] >= 1) {
    enableDeviceButtons(false, false);
    --m_cmdState[2];
    SendCommand(m_socket, CMD_SET_CONFIG, kBroadcast, 1);
    return;
  }
  // Acknowledged, or three sends unanswered: either way the gateway is given its time to save.
  plat::killTimer(this, TIMER_SET_CONFIG);
  CloseMySocket(&m_socket);
  WaitForRestart(20);
}

void CTarnelView::onDataReady() {
  CWanIpDlg dlg(nullptr);
  dlg.exec();
}

void CTarnelView::saveConfigurationToFile() {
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

// ---- factory reset ----

void CTarnelView::factoryReset() {
  if (!selectDevice(true)) return;
  m_deviceAction = kDeviceActionFactoryReset;
  startDeviceActionWorker();
}

void CTarnelView::startDeviceActionWorker() {
  m_actionWorker.reset();  // the previous one ended right after its post
  m_actionWorker = std::make_unique<plat::Worker>([this](plat::Worker&) {
    int action = m_deviceAction.load();
    if (action == kDeviceActionUpgrade || action == kDeviceActionFactoryReset)
      plat::postMessage(this, WM_DEVICE_ACTION, static_cast<plat::WPARAM>(action), 0);
  });
}

void CTarnelView::onDeviceAction(int action) {
  if (action == kDeviceActionUpgrade)
    upgradeFirmwareDialog();
  else if (action == kDeviceActionFactoryReset)
    factoryResetConfirmed();
}

void CTarnelView::factoryResetConfirmed() {
  if (!CloseMySocket(&m_socket)) return;
  if (plat::messageBox(this, "You will lose setting of this device.", "Factory Reset",
                       plat::Icon::Exclamation, plat::Buttons::OkCancel) != plat::Answer::Ok)
    return;
  if (!lookUpEntry()) return;
  m_socket = DSocket_Open(this, &m_pcAddr);
  m_cmdState[4] = 1;
  plat::setTimer(this, TIMER_FACTORY_RESET, kFactoryResetTimerMs);
  SendCommand(m_socket, CMD_FACTORY_RESET, kBroadcast, 1);
  m_list->deleteAllItems();
  enableDeviceButtons(false, false);
  WaitForRestart(15);
}

// ---- upgrade and monitors ----

void CTarnelView::upgradeFirmware() {
  const std::uint32_t pcAddr = GetHostIP();  // network order: the first octet is the low byte
  const std::string pcText = plat::net::dotted(pcAddr);
  if (!selectDevice(true)) return;
  // IsSameNet splits its texts in place: scratch copies. The PC's class decides how many
  // leading octets must agree.
  std::string pc = pcText, device = m_selectedAddress;
  const int octets = WhichClass(static_cast<int>(pcAddr & 0xFF));
  if (!IsSameNet(pc.data(), device.data(), octets)) {
    plat::messageBox(this, "The device is NOT in the same network", "network problem",
                     plat::Icon::Stop);
    return;
  }
  m_deviceAction = kDeviceActionUpgrade;
  startDeviceActionWorker();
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

// ---- restart wait and re-discovery ----

void CTarnelView::WaitForRestart(int seconds) {
  if (!CloseMySocket(&m_socket)) return;
  m_list->deleteAllItems();
  plat::ui().repaint(this);
  enableDeviceButtons(false, true);
  Cls_devices();
  Del_deviceList();
  m_socket = DSocket_Open(this, &m_pcAddr);
  SetStatusText(kSavingText);
  plat::ui().beginWaitCursor();
  for (int i = 0; i < seconds; ++i) {
    plat::sleepMs(1000);
    plat::ui().repaint(nullptr);  // the main frame
  }
  startRediscovery();
}

void CTarnelView::startRediscovery() {
  m_rediscovery.reset();  // a worker from before has ended (commands wait while one runs)
  m_rediscoveryActive = true;
  plat::SOCKET sock = m_socket;
  m_rediscovery =
      std::make_unique<plat::Worker>([this, sock](plat::Worker& self) { rediscover(self, sock); });
}

void CTarnelView::rediscover(plat::Worker& self, plat::SOCKET sock) {
  plat::ui().beginWaitCursor();
  int attempts = 0;
  while (!self.stopRequested() && deviceList_Count() == 0 && attempts < kRediscoveryAttempts) {
    plat::postMessage(this, WM_WAIT_CURSOR, 0, 0);
    SendCommand(sock, CMD_DISCOVER, kBroadcast, 0);
    plat::sleepMs(kRediscoveryPauseMs);
    ++attempts;
  }
  if (!self.stopRequested()) {
    if (deviceList_Count() > 0) {
      plat::invokeOnWindowThread([this] {
        m_list->deleteAllItems();
        CloseMySocket(&m_socket);
        fillList(registrySnapshot());
      });
      plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
      enableDeviceButtons(true, true);
    } else {
      plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
      plat::invokeOnWindowThread([this] { CloseMySocket(&m_socket); });
      EnableToolButton(cmd::FindDevice, 1);
      if (!self.stopRequested())
        plat::messageBox(this, "Not Found", "Find Device", plat::Icon::Exclamation);
    }
  }
  plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
  m_rediscoveryActive = false;
  if (!self.stopRequested()) plat::ui().repaint(this);
  plat::postMessage(this, WM_REDISCOVERY_DONE, 0, 0);
}

void CTarnelView::onWaitCursor(int end) {
  if (end == 0) {
    plat::ui().restoreWaitCursor();
  } else {
    plat::ui().endWaitCursor();
    SetStatusText("  ");
  }
}

// ---- the smaller commands ----

void CTarnelView::readConfigureFromFile() {
  // Nothing is shown when the file cannot be written.
  writeRawConfigFile("out_err.txt");
}

void CTarnelView::ping() {
  unsigned result = plat::winExec("QPing");
  if (auto m = pingResultMessage(result))
    plat::messageBox(this, m->text, m->caption, plat::Icon::Stop);
}

void CTarnelView::setViewMode(unsigned commandId, int mode) {
  m_list->setMode(mode);
  m_viewMode = m_list->mode();
  if (CMainFrame* f = CMainFrame::instance()) f->checkViewMode(commandId);
}
