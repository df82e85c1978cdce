#pragma once
// Upgrade Firmware: tells the selected gateway where its new firmware lies on the PC
// (CMD_FW_UPGRADE), serves the file over TFTP while the gateway fetches it (TftpEngine), then
// lets a worker poll the gateway until it has programmed the image and answers again.
//
// Entry point for the main window: before calling it, copy the selected gateway's device_info
// into ThisDevice_mem; pass the gateway's IP address as the device list shows it.
//   bool finished = false;
//   runUpgradeFirmwareDialog("192.168.0.1", &finished);
//   if (finished) ...run the restart wait with 0 seconds...
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/exchange/SetupExchange.h"
#include "core/firmware/TftpEngine.h"
#include "link/Vornet_lib.h"
#include "platform/Thread.h"
#include "platform/Window.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// Runs the dialog modally without a parent. Returns 1044 when Cancel/Finish closed it (2 when
// its close box did); *finished (if given) tells whether the button read "Finish".
int runUpgradeFirmwareDialog(const std::string& deviceAddressText, bool* finished = nullptr);

class CUpgradeFwDlg : public QDialog, public plat::Window, private TftpTransport {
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
  plat::SOCKET requestSocket() const { return m_requestSocket; }
  plat::SOCKET dataSocket() const { return m_dataSocket; }
  bool workerRunning() const { return m_worker != nullptr && !m_worker->finished(); }

 private:
  // TftpTransport, on the dialog's data socket.
  bool openDataSocket() override;
  void closeDataSocket() override;
  int send(const std::uint8_t* data, int len, std::uint16_t portNet) override;
  void sendTo(TftpSocket from, const std::uint8_t* data, int len, std::uint32_t addrNet,
              std::uint16_t portNet) override;

  void onDefaultFile();
  void onSpecifyFile();
  void onStart();
  void onCancel();
  void cleanUp();
  void stopWorker();
  void stopRoutine();
  void onTftpNotification(TftpEngine::Socket which, plat::WPARAM wParam, plat::LPARAM lParam);
  void checkRadio(bool defaultFile);
  void sendUpgradeRequest(const std::string& path);

  // Worker thread and its calls into the dialog (run on the window thread).
  void workerBody(plat::Worker& w);
  void showStatus(int code);
  void showStatusText(const std::string& text);
  void progressRange(int low, std::int64_t high);
  void progressSteps(int n);  // stepped and shown at once
  // The engine's step after each block: the position moves at once, the bar at the next frame.
  void progressStepDeferred();
  void stepProgress(int n);
  void showProgress();
  void endFinished();
  void endNoResponse(bool finishLabel);

  QRadioButton* m_default = nullptr;
  QRadioButton* m_specify = nullptr;
  QLineEdit* m_pathField = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QLineEdit* m_status = nullptr;
  QProgressBar* m_progress = nullptr;

  std::uint32_t m_deviceAddr = 0;  // network order
  exchange::SetupExchange m_setup{this};
  plat::SOCKET m_requestSocket = 0;
  plat::SOCKET m_dataSocket = 0;
  std::uint32_t m_hostAddr = 0;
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
  std::atomic<bool> m_run{false};
  std::unique_ptr<plat::Worker> m_worker;
};
