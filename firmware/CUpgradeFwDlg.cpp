#include "firmware/CUpgradeFwDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/exchange/RxBuf.h"
#include "core/firmware/TftpNotification.h"
#include "core/firmware/UpgradeRequest.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"

namespace {

constexpr char kDefaultPath[] = "c:\\FIRMWARE.BIN";
constexpr int kCycles = 200;      // programming phase: about one second each
constexpr int kRequestWaits = 5;  // seconds to wait for the gateway's TFTP request
constexpr std::uint16_t kNoneShown = 255;
// One display frame, less the longest the data socket's linger keeps the loop away.
constexpr int kPaintMs = 12;
constexpr unsigned kLingerUs = 1000;
// A client on the LAN answers a block well within this; polling for its ACK instead of
// sleeping spares each block a wake-up, which costs more than the round trip itself.
constexpr unsigned kSpinUs = 200;

int clientAck() { return std::atomic_ref<int>(FW_Client_Ack).load(); }

}  // namespace

int runUpgradeFirmwareDialog(const std::string& deviceAddressText, bool* finished) {
  CUpgradeFwDlg dlg(deviceAddressText);
  int result = dlg.exec();
  if (finished) *finished = dlg.endedWithFinish();
  return result == CUpgradeFwDlg::kCancel ? result : 2;
}

CUpgradeFwDlg::CUpgradeFwDlg(const std::string& deviceAddressText, QWidget* parent)
    : QDialog(parent),
      m_engine(*this, m_files, this,
               TftpEngine::Hooks{
                   [this] { stopRoutine(); },
                   [this] {
                     plat::killTimer(this, TIMER_TFTP);
                     m_start->setEnabled(false);
                     m_cancel->setEnabled(true);
                   },
                   [this](int low, std::int64_t high) { progressRange(low, high); },
                   [this] { progressStepDeferred(); },
                   [this] { return m_boxDepth > 0; },
               }) {
  ui::setControlId(this, 137);
  setWindowTitle("Upgrade Firmware");
  // An address that does not parse is sent nowhere rather than to the broadcast address.
  m_deviceAddr = plat::net::parseDotted(deviceAddressText).value_or(0);
  m_engine.setGatewayAddress(m_deviceAddr);

  auto* top = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* g = new QVBoxLayout(group);
  m_default = ui::makeControl<QRadioButton>(group, kDefaultFile, "Default File");
  m_specify = ui::makeControl<QRadioButton>(group, kSpecifyFile, "Specify File");
  g->addWidget(m_default);
  g->addWidget(m_specify);
  g->addWidget(new QLabel("Full Path and File Name : ", group));
  m_pathField = ui::makeControl<QLineEdit>(group, kPath);
  m_pathField->setReadOnly(true);
  g->addWidget(m_pathField);
  top->addWidget(group);

  auto* buttons = new QHBoxLayout;
  m_start = ui::makeControl<QPushButton>(this, kStart, "Start");
  m_cancel = ui::makeControl<QPushButton>(this, kCancel, "Cancel");
  m_start->setAutoDefault(false);
  m_cancel->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(m_start);
  buttons->addWidget(m_cancel);
  top->addLayout(buttons);

  m_status = ui::makeControl<QLineEdit>(this, kStatus);
  m_status->setReadOnly(true);
  top->addWidget(m_status);
  m_progress = ui::makeControl<QProgressBar>(this, kProgress);
  m_progress->setTextVisible(false);
  top->addWidget(m_progress);
  // The bar follows the engine's steps at most once per display frame: painting after every
  // block cost ten times the transfer itself.
  m_paintTimer.setSingleShot(true);
  m_paintTimer.setInterval(kPaintMs);
  connect(&m_paintTimer, &QTimer::timeout, this, [this] { showProgress(); });
  resize(420, 220);

  connect(m_default, &QRadioButton::clicked, this, [this] { onDefaultFile(); });
  connect(m_specify, &QRadioButton::clicked, this, [this] { onSpecifyFile(); });
  connect(m_start, &QPushButton::clicked, this, [this] { onStart(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { onCancel(); });

  // Opening: no sockets but the request socket, no worker, status 0.
  m_engine.setStatus(0);
  checkRadio(true);
  std::atomic_ref<int>(FW_Client_Ack).store(0);
  m_pathField->setText(kDefaultPath);
  m_requestSocket = TFTP_DSocket_Open(this, &m_hostAddr);
}

CUpgradeFwDlg::~CUpgradeFwDlg() { cleanUp(); }

void CUpgradeFwDlg::checkRadio(bool defaultFile) {
  m_default->setChecked(defaultFile);
  m_specify->setChecked(!defaultFile);
}

void CUpgradeFwDlg::onDefaultFile() {
  checkRadio(true);
  m_pathField->setText(kDefaultPath);
}

void CUpgradeFwDlg::onSpecifyFile() {
  checkRadio(false);
  plat::FileDialogRequest req;
  req.save = false;
  req.owner = this;
  req.filter = "BIN Files(*.bin)|*.bin||";
  std::optional<std::string> path = plat::ui().fileDialog(req);
  if (path && static_cast<int>(path->size()) <= kPathMax) {
    m_pathField->setText(QString::fromStdString(*path));
    return;
  }
  if (path)
    plat::messageBox(this, "Full path with file name is too long(<=127)", "Path too Long",
                     plat::Icon::Stop);
  checkRadio(true);
}

void CUpgradeFwDlg::stopWorker() {
  m_run.store(false);
  if (m_worker) {
    m_worker->join();  // serves the worker's calls into the dialog meanwhile
    m_worker.reset();
  }
}

void CUpgradeFwDlg::onStart() {
  plat::killTimer(this, TIMER_TFTP);
  closeDataSocket();
  stopWorker();
  m_setup.close();
  m_engine.resetRetransmission();

  m_engine.setRequestSeen(0);
  m_engine.forgetPeer();
  m_cancel->setText("Cancel");

  const std::string path = m_pathField->text().toStdString();
  std::atomic_ref<int>(FW_Client_Ack).store(0);
  m_run.store(true);
  m_engine.setStatus(0);
  m_engine.clearRetransmitCopy();

  if (path.empty()) {
    plat::messageBox(this, "No Specified File", "File Error", plat::Icon::Stop);
    return;
  }
  if (!m_files.size(path)) {
    plat::messageBox(this, "Can not access " + path, "File Error", plat::Icon::Stop);
    return;
  }
  m_engine.setPath(path);

  plat::ui().beginWaitCursor();
  m_setup.open();  // a failure shows in the missing replies, as before
  m_start->setEnabled(false);
  m_cancel->setEnabled(false);
  sendUpgradeRequest(path);

  m_worker = std::make_unique<plat::Worker>([this](plat::Worker& w) { workerBody(w); });
  plat::setTimer(this, TIMER_TFTP, 1000);
}

void CUpgradeFwDlg::sendUpgradeRequest(const std::string& path) {
  const std::vector<std::uint8_t> d = upgradeRequestBytes(path, m_setup.pcAddress());
  m_setup.send(d.data(), static_cast<int>(d.size()), m_deviceAddr);
}

void CUpgradeFwDlg::cleanUp() {
  if (m_cleanedUp) return;
  m_cleanedUp = true;
  plat::killTimer(this, TIMER_TFTP);
  closeDataSocket();
  if (m_requestSocket != 0) {
    plat::net::closeSocket(m_requestSocket);
    m_requestSocket = 0;
    plat::net::wsaCleanup();  // a failure here changes nothing
  }
  stopWorker();
  m_setup.close();
  m_engine.resetRetransmission();
  m_engine.closeFile();
}

void CUpgradeFwDlg::onCancel() {
  cleanUp();
  update();
  m_endedWithFinish = m_cancel->text().left(20) == "Finish";
  done(kCancel);
}

void CUpgradeFwDlg::reject() {
  cleanUp();
  QDialog::reject();
}

void CUpgradeFwDlg::stopRoutine() {
  m_cancel->setEnabled(true);
  plat::ui().endWaitCursor();
  m_run.store(false);
}

bool CUpgradeFwDlg::openDataSocket() {
  m_dataSocket = OpenDataSocket(m_hostAddr, this);
  // The client's next ACK follows within a round trip: waiting for it a moment spares each
  // block the event loop's wake-up, and polling for it the thread's own.
  if (m_dataSocket != 0) plat::setReadLinger(m_dataSocket, kLingerUs, kSpinUs);
  return m_dataSocket != 0;
}

void CUpgradeFwDlg::closeDataSocket() {
  if (m_dataSocket == 0) return;
  plat::net::closeSocket(m_dataSocket);
  m_dataSocket = 0;
}

void CUpgradeFwDlg::sendTo(TftpSocket from, const std::uint8_t* data, int len,
                           std::uint32_t addrNet, std::uint16_t portNet) {
  // Once and without TFTP_DATAGRAM_Tx's retries: a refusal is not worth holding the window.
  const plat::SOCKET s = from == TftpSocket::Request ? m_requestSocket : m_dataSocket;
  if (s != 0) plat::net::sendTo(s, data, len, addrNet, portNet);
}

int CUpgradeFwDlg::send(const std::uint8_t* data, int len, std::uint16_t portNet) {
  // Without a data socket every try would fail and TFTP_DATAGRAM_Tx would hold the window
  // thread for three seconds; the result is the same failure.
  if (m_dataSocket == 0) return -2;
  return TFTP_DATAGRAM_Tx(m_dataSocket, data, len, m_deviceAddr, portNet);
}

void CUpgradeFwDlg::onTftpNotification(TftpEngine::Socket which, plat::WPARAM wParam,
                                       plat::LPARAM lParam) {
  if (plat::hiWord(lParam) == 0) plat::ui().restoreWaitCursor();
  deliverTftpNotification(m_engine, which, wParam, lParam);
}

plat::LRESULT CUpgradeFwDlg::windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (msg) {
    case WM_SETUP_SOCKET:
      m_setup.onNotification(wParam, lParam);
      break;
    case WM_TFTP_SOCKET:
      onTftpNotification(TftpEngine::Socket::Request, wParam, lParam);
      break;
    case WM_TFTP_DATA_SOCKET:
      onTftpNotification(TftpEngine::Socket::Data, wParam, lParam);
      break;
    case WM_WAIT_CURSOR:
      if (wParam != 0)
        plat::ui().endWaitCursor();
      else
        plat::ui().restoreWaitCursor();
      break;
    case plat::WM_TIMER:
      if (wParam == TIMER_TFTP)
        m_engine.tick();
      else
        plat::killTimer(this, static_cast<plat::UINT>(wParam));
      break;
    default:
      break;
  }
  return 0;
}

// ---- Worker ------------------------------------------------------------------------------

void CUpgradeFwDlg::showStatus(int code) {
  if (std::optional<std::string> t = fwStatusText(code)) showStatusText(*t);
}

void CUpgradeFwDlg::showStatusText(const std::string& text) {
  plat::invokeOnWindowThread([this, text] { m_status->setText(QString::fromStdString(text)); });
}

void CUpgradeFwDlg::progressRange(int low, std::int64_t high) {
  plat::invokeOnWindowThread([this, low, high] {
    m_progressLow = low;
    m_progressHigh = std::max<std::int64_t>(high, low);
    m_progressPos = low;
    // QProgressBar counts in int: a range beyond it is shown in coarser units.
    m_progressShift = 0;
    while ((m_progressHigh >> m_progressShift) > std::numeric_limits<int>::max()) ++m_progressShift;
    m_progress->setRange(static_cast<int>(m_progressLow >> m_progressShift),
                         static_cast<int>(m_progressHigh >> m_progressShift));
    showProgress();
  });
}

void CUpgradeFwDlg::stepProgress(int n) {
  // Stepping past the end wraps to the start, as a stepped progress bar does.
  for (int i = 0; i < n; ++i)
    m_progressPos = m_progressPos + 1 > m_progressHigh ? m_progressLow : m_progressPos + 1;
}

void CUpgradeFwDlg::progressSteps(int n) {
  plat::invokeOnWindowThread([this, n] {
    stepProgress(n);
    showProgress();
  });
}

void CUpgradeFwDlg::progressStepDeferred() {
  stepProgress(1);
  if (!m_paintTimer.isActive()) m_paintTimer.start();
}

void CUpgradeFwDlg::showProgress() {
  m_paintTimer.stop();
  m_progress->setValue(static_cast<int>(m_progressPos >> m_progressShift));
}

void CUpgradeFwDlg::endFinished() {
  plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
  plat::invokeOnWindowThread([this] {
    m_cancel->setEnabled(true);
    m_cancel->setText("Finish");
  });
  m_engine.setStatus(0);
}

void CUpgradeFwDlg::endNoResponse(bool finishLabel) {
  plat::postMessage(this, WM_WAIT_CURSOR, 1, 0);
  plat::invokeOnWindowThread([this, finishLabel] {
    m_cancel->setEnabled(true);
    m_cancel->setText(finishLabel ? "Finish" : "Cancel");
    if (!finishLabel) m_start->setEnabled(true);
    ++m_boxDepth;
    plat::messageBox(this, "TFTP Client has no response!", "Client Error", plat::Icon::Exclamation);
    --m_boxDepth;
  });
}

void CUpgradeFwDlg::workerBody(plat::Worker&) {
  exchange::clearFwStatusWord();
  int cycle = 0;
  int waited = 0;
  int lastShown = kNoneShown;
  for (;;) {
    if (!m_run.load()) return;
    plat::postMessage(this, WM_WAIT_CURSOR, 0, 0);
    while (clientAck() == 0) {
      plat::sleepMs(1000);
      // A stop while waiting for the request ends the worker at once instead of after the
      // five seconds and their message.
      if (!m_run.load()) return;
      if (++waited >= kRequestWaits) {
        endNoResponse(false);
        return;
      }
    }
    const int code = m_engine.status();
    if (code != lastShown) {
      showStatus(code);
      lastShown = code;
    }
    if (code == FW_STATUS_PROGRAMMING_DONE) {
      endFinished();
      return;
    }
    if (code == FW_STATUS_TRANSFER_DONE) {
      plat::sleepMs(2000);
      Del_deviceList();
      progressRange(0, kCycles);
      cycle = 0;
      m_engine.setStatus(FW_STATUS_PROGRAMMING);
    } else if (code == FW_STATUS_PROGRAMMING) {
      if (cycle >= kCycles) {
        endNoResponse(true);
        return;
      }
    } else {
      plat::sleepMs(800);
      continue;
    }

    // Poll the gateway.
    m_setup.sendCommand(CMD_FW_STATUS, true);
    plat::sleepMs(200);
    const std::uint16_t word = exchange::fwStatusWord();
    if (word != 0) {
      showStatus(word);
      m_engine.setStatus(word);
      progressSteps(kCycles - cycle);
      exchange::clearFwStatusWord();
      endFinished();
      return;
    }
    // Only the upgraded gateway's answer counts: on a shared LAN another PC's discovery fills
    // the registry with every gateway, including those that never went away.
    if (exchange::selectedGatewayListed()) {
      m_engine.setStatus(FW_STATUS_PROGRAMMING_DONE);
      progressSteps(kCycles - cycle);
      cycle = kCycles;
      continue;
    }
    showStatusText("Programming is processing");
    m_setup.sendCommand(CMD_DISCOVER, true);
    progressSteps(1);
    ++cycle;
    plat::sleepMs(800);
  }
}
