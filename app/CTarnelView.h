#pragma once
// The main view: the list of gateways found, and the timer-driven exchanges with the selected
// gateway (discovery, configuration read and write, factory reset, restart wait, re-discovery).
// A QWidget for the list and a plat::Window for its timers, socket notifications and posted
// messages; everything runs on the window thread except the two workers.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Vornet_lib.h"
#include "platform/Thread.h"
#include "platform/Window.h"

class DeviceListCtrl;
class QMenu;

class CTarnelView : public QWidget, public plat::Window {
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
  plat::SOCKET setupSocket() const { return m_socket; }
  bool rediscoveryRunning() const { return m_rediscoveryActive.load(); }
  const std::string& selectedAddress() const { return m_selectedAddress; }
  // Called once a discovery of the view has ended (list filled or "Not Found" shown).
  void setDiscoveryDoneHook(std::function<void()> hook) { m_discoveryDone = std::move(hook); }

 private:
  void OnFindDevice();
  void onDiscoveryTick();
  void onGetConfigTick();
  void onSetConfigTick();
  void onSetupSocket(plat::WPARAM wParam, plat::LPARAM lParam);
  void onConfigureReady();
  void onDataReady();
  void onDeviceAction(int action);
  void onWaitCursor(int end);

  void readConfiguration(unsigned commandId);
  void factoryReset();
  void factoryResetConfirmed();
  void upgradeFirmware();
  void upgradeFirmwareDialog();
  void userList();
  void sessionList();
  void saveConfigurationToFile();
  void readConfigureFromFile();
  void ping();
  void setViewMode(unsigned commandId, int mode);

  // Selection step: false (after "Have to select one device") when nothing is selected.
  bool selectDevice(bool withAddress);
  // Entry lookup: copies the selected registry entry into ThisDevice_mem.
  bool lookUpEntry();
  void fillList(const std::vector<device_info>& devices);
  static std::vector<device_info> registrySnapshot();
  void enableDeviceButtons(bool enable, bool findDeviceToo);
  void startDeviceActionWorker();
  void startRediscovery();
  void rediscover(plat::Worker& self, plat::SOCKET sock);
  void discoveryEnded();

  DeviceListCtrl* m_list = nullptr;
  QMenu* m_contextMenu = nullptr;
  int m_viewMode = 1;
  plat::SOCKET m_socket = 0;
  std::uint32_t m_pcAddr = 0;
  std::int32_t m_cmdState[CMD_STATE_SLOTS] = {};
  unsigned m_pendingCommand = 0;
  std::string m_selectedAddress;
  std::atomic<int> m_deviceAction{0};
  std::unique_ptr<plat::Worker> m_actionWorker;
  std::unique_ptr<plat::Worker> m_rediscovery;
  std::atomic<bool> m_rediscoveryActive{false};
  std::function<void()> m_discoveryDone;
  bool m_monitorOpen = false;  // one of the upgrade and monitor dialogs runs
};
