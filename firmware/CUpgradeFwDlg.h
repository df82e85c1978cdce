#pragma once
// Upgrade Firmware: tells the selected gateway where its new firmware lies on the PC
// (CMD_FW_UPGRADE), serves the file over TFTP while the gateway fetches it (TftpEngine), then
// polls the gateway until it has programmed the image and answers again (UpgradeSequence, on
// the window thread's timers: the window stays responsive without a worker).
//
// Entry point for the main window: before calling it, copy the selected gateway's device_info
// into ThisDevice_mem; pass the gateway's IP address as the device list shows it.
//   bool finished = false;
//   runUpgradeFirmwareDialog("192.168.0.1", &finished);
//   if (finished) ...run the restart wait with 0 seconds...
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <string>

#include "core/exchange/SetupExchange.h"
#include "core/firmware/TftpEngine.h"
#include "core/firmware/UpgradeSequence.h"
#include "core/firmware/UpgradeSockets.h"
#include "link/Vornet_lib.h"
#include "platform/Window.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// Runs the dialog modally without a parent. Returns 1044 when Cancel/Finish closed it (2 when
// its close box did); *finished (if given) tells whether the button read "Finish".
int runUpgradeFirmwareDialog(const std::string& deviceAddressText, bool* finished = nullptr);

class CUpgradeFwDlg : public QDialog, public plat::Window, private UpgradePort {
  Q_OBJECT
 public:
  static constexpr int kDefaultFile = 1036, kSpecifyFile = 1038, kPath = 1039, kStart = 1043,
                       kCancel = 1044, kStatus = 1005, kProgress = 1000;
  static constexpr int kPathMax = 127;

  // Opens the TFTP request socket (port 69) at once.
  explicit CUpgradeFwDlg(const std::string& deviceAddressText, QWidget* parent = nullptr);
  ~CUpgradeFwDlg() override;  // the clean-up

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  // The close box: clean-up only.
  void reject() override;

  bool endedWithFinish() const { return m_endedWithFinish; }
  TftpEngine& engine() { return m_engine; }
  plat::SOCKET requestSocket() const { return m_sockets.requestSocket(); }
  plat::SOCKET dataSocket() const { return m_sockets.dataSocket(); }
  // The upgrade after Start (the wait for the request, the transfer, the programming polls).
  bool workerRunning() const { return m_sequence.running(); }

 private:
  // UpgradePort.
  void sendCommand(std::uint8_t command) override;
  void statusText(const std::string& text) override;
  void progressRange(int low, std::int64_t high) override;
  void progressSteps(int n) override;  // stepped and shown at once
  void schedule(int ms) override;
  void ended(UpgradeEnd how) override;
  void cycleBegins() override;

  void onDefaultFile();
  void onSpecifyFile();
  void onStart();
  void onCancel();
  void cleanUp();
  void stopSequence();
  void stopRoutine();
  void checkRadio(bool defaultFile);
  void sendUpgradeRequest(const std::string& path);

  // The engine's step after each block: the position moves at once, the bar at the next frame.
  void progressStepDeferred();
  void stepProgress(int n);
  void showProgress();

  QRadioButton* m_default = nullptr;
  QRadioButton* m_specify = nullptr;
  QLineEdit* m_pathField = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QLineEdit* m_status = nullptr;
  QProgressBar* m_progress = nullptr;

  std::uint32_t m_deviceAddr = 0;  // network order
  exchange::SetupExchange m_setup{this};
  UpgradeSockets m_sockets{this};
  bool m_cleanedUp = false;
  int m_boxDepth = 0;  // message boxes of the dialog's own that are up

  // The progress position in the engine's units (blocks, cycles); the bar shows it shifted
  // right by m_progressShift bits.
  std::int64_t m_progressLow = 0, m_progressHigh = 100, m_progressPos = 0;
  int m_progressShift = 0;
  QTimer m_paintTimer;
  bool m_endedWithFinish = false;

  DiskFiles m_files;
  TftpEngine m_engine;
  UpgradeSequence m_sequence{*this, m_engine};
};
