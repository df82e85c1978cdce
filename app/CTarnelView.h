#pragma once
// The main view: the list of gateways found, and the adapter between the window system and the
// command sequencer (core/sequencer), which decides the exchanges with the selected gateway. A
// QWidget for the list and a plat::Window for its timers, socket notifications and posted
// messages; the view owns the setup socket, the dialogs and the two workers. Everything runs on
// the window thread except the workers.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "core/exchange/SetupExchange.h"
#include "core/sequencer/CommandSequencer.h"
#include "link/Vornet_lib.h"
#include "platform/Thread.h"
#include "platform/Window.h"

class DeviceListCtrl;
class QMenu;

class CTarnelView : public QWidget, public plat::Window, private SequencerPort {
  Q_OBJECT
 public:
  // Messages of our own between the workers and the view.
  static constexpr plat::UINT WM_REDISCOVERY_DONE = plat::WM_USER + 300;

  explicit CTarnelView(QWidget* parent = nullptr);
  // Stops the re-discovery worker and waits for it, serving what it sends meanwhile.
  ~CTarnelView() override;

  // The one view, for the workers; null when there is none.
  static CTarnelView* instance();

  // Once, after the frame exists: columns, buttons, the setup socket and the first discovery.
  // False when the setup socket cannot be opened (the operator has been told; the program must
  // end with exit code 0).
  bool OnInitialUpdate();

  // A command of the menu, the toolbar or the list's context menu.
  void onCommand(unsigned id);

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  // Restart wait: the gateway saves or resets for `seconds`, then the worker looks for it.
  void WaitForRestart(int seconds);

  DeviceListCtrl* list() const { return m_list; }
  QMenu* contextMenu() const { return m_contextMenu; }
  int viewMode() const { return m_viewMode; }
  plat::SOCKET setupSocket() const { return m_exchange.socket(); }
  bool rediscoveryRunning() const { return m_rediscoveryActive.load(); }
  const CommandSequencer& sequencer() const { return m_sequencer; }
  const std::string& selectedAddress() const { return m_selectedAddress; }
  // Called once a discovery of the view has ended (list filled or "Not Found" shown).
  void setDiscoveryDoneHook(std::function<void()> hook) { m_discoveryDone = std::move(hook); }

 private:
  // SequencerPort: what the sequencer does through the view.
  bool closeSocket() override;
  void openSocket() override;
  void send(std::uint8_t command, bool addressed) override;
  void setTimer(unsigned id, unsigned periodMs) override;
  void killTimer(unsigned id) override;
  void post(unsigned msg) override;
  plat::Answer messageBox(const std::string& text, const std::string& caption, plat::Icon icon,
                          plat::Buttons buttons) override;
  void clearList() override;
  bool registryEmpty() override;
  void clearRegistry() override;
  void listReady() override;
  void repaintView() override;
  void enableButton(unsigned id, bool enable) override;
  void setStatusText(const std::string& text) override;
  void showNotFoundReason() override;
  void beginWaitCursor() override;
  void restoreWaitCursor() override;
  void endWaitCursor() override;
  bool selectDevice(bool withAddress) override;
  bool promptLogin() override;
  bool lookUpEntry() override;
  bool openConfigureSheet() override;
  void saveToFile() override;
  void startDeviceAction(int action) override;
  void configurationArrived() override;
  bool backUpBeforeWrite() override;
  void backUpToFile() override;
  bool chooseRestore() override;
  bool readsBeforeReset() override;
  bool resetWithoutBackup() override;
  void restartWait(int seconds) override;
  void startRediscovery() override;

  void onDataReady();
  // The automatic backup of m_lastRead before a write or a reset; when it cannot be saved the
  // operator decides. True: go on (backed up, or the operator chose to go on without).
  bool backUpOrAsk(bool reset);
  void endResetRead();
  void onDeviceAction(int action);

  void upgradeFirmware();
  void upgradeFirmwareDialog();
  void userList();
  void sessionList();
  void readConfigureFromFile();
  void ping();
  void setViewMode(unsigned commandId, int mode);

  // The registry entry at the selected index, null when there is none.
  const device_info* selectedEntry() const;
  void fillList(const std::vector<device_info>& devices);
  static std::vector<device_info> registrySnapshot();
  void enableDeviceButtons(bool enable, bool findDeviceToo);
  void rediscover(plat::Worker& self, plat::SOCKET sock);

  DeviceListCtrl* m_list = nullptr;
  QMenu* m_contextMenu = nullptr;
  int m_viewMode = 1;
  exchange::SetupExchange m_exchange{this};  // the view's setup socket and its reply counters
  CommandSequencer m_sequencer{*this, m_exchange.cmdState()};
  int m_selectedIndex = -1;  // the list index (= registry position) the last command chose
  std::string m_selectedAddress;
  // Why the last discovery found nothing, until the "Not Found" box shows it.
  std::string m_notFoundReason;
  std::atomic<int> m_deviceAction{0};
  Configuration m_lastRead{};  // the record as the gateway sent it: the backup of a write
  std::unique_ptr<plat::Worker> m_actionWorker;
  std::unique_ptr<plat::Worker> m_rediscovery;
  std::atomic<bool> m_rediscoveryActive{false};
  std::function<void()> m_discoveryDone;
  bool m_monitorOpen = false;    // one of the upgrade and monitor dialogs runs
  bool m_backupSettled = false;  // the sheet's Save has already backed up (or been told to go on)
  bool m_resetReading = false;   // the reset's read runs: wait cursor and status text shown
};
