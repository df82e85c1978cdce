#include "firmware/CUpgradeFwDlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <vector>

#include "core/firmware/TftpNotification.h"
#include "core/firmware/UpgradeRequest.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Ui.h"
#include "widgets/Accessible.h"
#include "widgets/Controls.h"

namespace {

constexpr char kDefaultPath[] = "c:\\FIRMWARE.BIN";
// Ten paints a second, as progress is usually shown: each paint costs the window thread (and
// the display server) as much as dozens of blocks, so at one paint per display frame a slow
// client's transfer paid more for its paints than for its blocks.
constexpr int kPaintMs = 100;

}  // namespace

int runUpgradeFirmwareDialog(const std::string& deviceAddressText, bool* finished) {
  CUpgradeFwDlg dlg(deviceAddressText);
  int result = dlg.exec();
  if (finished) *finished = dlg.endedWithFinish();
  return result == CUpgradeFwDlg::kCancel ? result : 2;
}

CUpgradeFwDlg::CUpgradeFwDlg(const std::string& deviceAddressText, QWidget* parent)
    : QDialog(parent),
      m_engine(m_sockets, m_files, this,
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
  m_sockets.setGateway(m_deviceAddr);

  auto* top = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* g = new QVBoxLayout(group);
  m_default = ui::makeControl<QRadioButton>(group, kDefaultFile, "Default File");
  m_specify = ui::makeControl<QRadioButton>(group, kSpecifyFile, "Specify File");
  g->addWidget(m_default);
  g->addWidget(m_specify);
  g->addWidget(new QLabel("Full Path and File Name : ", group));
  m_pathField = ui::makeControl<QLineEdit>(group, kPath);
  m_pathField->setAccessibleName("Full Path and File Name");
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
  m_status->setAccessibleName("Status");
  m_status->setReadOnly(true);
  top->addWidget(m_status);
  m_progress = ui::makeControl<QProgressBar>(this, kProgress);
  m_progress->setTextVisible(false);
  // Fusion draws the bar's edges as lines that Qt's raster engine splits over its thread pool:
  // about sixteen context switches per paint, most of what the dialog spent per block beyond the
  // transfer with a slow client. The classic stepped bar fills rectangles on this thread.
  if (QApplication::style() &&
      QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) == 0)
    if (QStyle* classic = QStyleFactory::create("Windows")) {
      classic->setParent(m_progress);
      m_progress->setStyle(classic);
    }
  top->addWidget(m_progress);
  // The bar follows the engine's steps at most every kPaintMs: painting after every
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
  m_sockets.openRequestSocket();
  ui::nameControls(this);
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

void CUpgradeFwDlg::stopSequence() {
  m_sequence.stop();
  plat::killTimer(this, UpgradeSequence::kTimerId);
}

void CUpgradeFwDlg::onStart() {
  plat::killTimer(this, TIMER_TFTP);
  m_sockets.closeDataSocket();
  stopSequence();
  m_setup.close();
  m_engine.resetRetransmission();

  m_engine.setRequestSeen(0);
  m_engine.forgetPeer();
  m_cancel->setText("Cancel");

  const std::string path = m_pathField->text().toStdString();
  std::atomic_ref<int>(FW_Client_Ack).store(0);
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

  m_sequence.start();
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
  m_sockets.closeAll();
  stopSequence();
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
  stopSequence();
}

plat::LRESULT CUpgradeFwDlg::windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (msg) {
    case WM_SETUP_SOCKET:
      m_setup.onNotification(wParam, lParam);
      break;
    case WM_WAIT_CURSOR:
      if (wParam != 0)
        plat::ui().endWaitCursor();
      else
        plat::ui().restoreWaitCursor();
      break;
    default:
      // Every TFTP notification without an error brings the wait cursor back first.
      if ((msg == WM_TFTP_SOCKET || msg == WM_TFTP_DATA_SOCKET) && plat::hiWord(lParam) == 0)
        plat::ui().restoreWaitCursor();
      deliverUpgradeMessage(this, m_engine, m_sequence, msg, wParam, lParam);
      break;
  }
  return 0;
}

// ---- The sequence's port ------------------------------------------------------------------

void CUpgradeFwDlg::sendCommand(std::uint8_t command) { m_setup.sendCommand(command, true); }

void CUpgradeFwDlg::schedule(int ms) {
  plat::setTimer(this, UpgradeSequence::kTimerId, static_cast<unsigned>(ms));
}

void CUpgradeFwDlg::cycleBegins() { plat::ui().restoreWaitCursor(); }

void CUpgradeFwDlg::statusText(const std::string& text) {
  m_status->setText(QString::fromStdString(text));
}

void CUpgradeFwDlg::progressRange(int low, std::int64_t high) {
  m_progressLow = low;
  m_progressHigh = std::max<std::int64_t>(high, low);
  m_progressPos = low;
  // QProgressBar counts in int: a range beyond it is shown in coarser units.
  m_progressShift = 0;
  while ((m_progressHigh >> m_progressShift) > std::numeric_limits<int>::max()) ++m_progressShift;
  m_progress->setRange(static_cast<int>(m_progressLow >> m_progressShift),
                       static_cast<int>(m_progressHigh >> m_progressShift));
  showProgress();
}

void CUpgradeFwDlg::stepProgress(int n) {
  // Stepping past the end wraps to the start, as a stepped progress bar does.
  for (int i = 0; i < n; ++i)
    m_progressPos = m_progressPos + 1 > m_progressHigh ? m_progressLow : m_progressPos + 1;
}

void CUpgradeFwDlg::progressSteps(int n) {
  stepProgress(n);
  showProgress();
}

void CUpgradeFwDlg::progressStepDeferred() {
  stepProgress(1);
  if (!m_paintTimer.isActive()) m_paintTimer.start();
}

void CUpgradeFwDlg::showProgress() {
  m_paintTimer.stop();
  m_progress->setValue(static_cast<int>(m_progressPos >> m_progressShift));
}

void CUpgradeFwDlg::ended(UpgradeEnd how) {
  plat::ui().endWaitCursor();
  m_cancel->setEnabled(true);
  if (how == UpgradeEnd::Finished) {
    m_cancel->setText("Finish");
    m_engine.setStatus(0);
    return;
  }
  // No request: Start may try again; a gateway that did not come back has its new image.
  const bool finishLabel = how == UpgradeEnd::NotBack;
  m_cancel->setText(finishLabel ? "Finish" : "Cancel");
  if (!finishLabel) m_start->setEnabled(true);
  ++m_boxDepth;
  if (how == UpgradeEnd::Unknown) {
    // The gateway did answer, twice and differently: say that, as the status line just did
    // (the sequence sets it before it ends), not that it never answered.
    plat::messageBox(this, m_status->text().toStdString(), "Upgrade Firmware",
                     plat::Icon::Exclamation);
  } else {
    plat::messageBox(this, "TFTP Client has no response!", "Client Error", plat::Icon::Exclamation);
  }
  --m_boxDepth;
}
