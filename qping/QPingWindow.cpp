/*
 * Runs the system's ping as a child process and shows its output line by line. start() checks the
 * address and launches ping, readOutput() cuts the arriving bytes into lines, and onFinished()
 * shows what is left and reports the outcome. Whether a ping runs is read from m_process itself,
 * and updateButtons() copies that state to the controls.
 */
#include "qping/QPingWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <signal.h>

#include "qping/PingAddress.h"

QPingWindow::QPingWindow(const QString& address, QWidget* parent)
    : QWidget(parent),
      m_address(new QLineEdit(address.trimmed())),
      m_start(new QPushButton(tr("Start"))),
      m_stop(new QPushButton(tr("Stop"))),
      m_output(new QPlainTextEdit),
      m_status(new QLabel) {
  setWindowTitle(QStringLiteral("QPing"));
  m_address->setObjectName(QStringLiteral("address"));
  m_address->setMaxLength(253);
  m_start->setObjectName(QStringLiteral("start"));
  m_stop->setObjectName(QStringLiteral("stop"));
  m_output->setObjectName(QStringLiteral("output"));
  m_output->setReadOnly(true);
  m_output->setMaximumBlockCount(5000);  // a ping left running for days stays small
  m_status->setObjectName(QStringLiteral("status"));

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Address:")));
  row->addWidget(m_address, 1);
  row->addWidget(m_start);
  row->addWidget(m_stop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(m_output, 1);
  layout->addWidget(m_status);
  resize(560, 360);

  // ping's error messages go to the same output box, in one stream with its normal lines.
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  connect(m_start, &QPushButton::clicked, this, [this] { start(); });
  connect(m_address, &QLineEdit::returnPressed, this, [this] {
    if (!running()) start();
  });
  connect(m_stop, &QPushButton::clicked, this, &QPingWindow::stop);
  connect(&m_process, &QProcess::readyRead, this, &QPingWindow::readOutput);
  connect(&m_process, &QProcess::finished, this, &QPingWindow::onFinished);
  // A program that fails to start emits no finished(), so onFinished() never runs and the buttons
  // must be reset here. Other errors, such as a crash, are left to onFinished().
  connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) {
      m_status->setText(tr("ping could not be started."));
      updateButtons();
    }
  });
  updateButtons();
}

QPingWindow::~QPingWindow() {
  // Never leave a ping running behind a closed window.
  m_process.disconnect(this);
  if (running()) {
    m_process.kill();
    // Lets the killed child be reaped before m_process is destroyed; the limit keeps closing from
    // hanging.
    m_process.waitForFinished(2000);
  }
}

bool QPingWindow::start() {
  if (running()) return false;
  const QString address = m_address->text().trimmed();
  if (!isPingableAddress(address)) {
    m_status->setText(
        tr("Not a valid address: enter an IPv4 address such as 192.168.1.1 or a "
           "host name."));
    return false;
  }
  const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
  if (ping.isEmpty()) {
    m_status->setText(tr("No ping program was found on the search path."));
    return false;
  }
  m_output->clear();
  // A fragment left from an earlier run would otherwise be joined to the first new line.
  m_partial.clear();
  m_status->setText(tr("Pinging %1").arg(address));
  // Arguments as a list, never through a shell: the address reaches ping as one argument.
  m_process.start(ping, {QStringLiteral("-n"), address});
  updateButtons();
  return true;
}

void QPingWindow::stop() {
  if (!running()) return;
  // Must be set before the signal: finished() is emitted inside waitForFinished(), so onFinished()
  // reads the flag before stop() returns.
  m_stopping = true;
  // SIGINT, as Ctrl+C in a terminal: ping ends and still prints its summary.
  // Never kill(0, ...): that would signal our own process group.
  const auto pid = static_cast<pid_t>(m_process.processId());
  if (pid > 0) ::kill(pid, SIGINT);
  // A ping that ignores SIGINT for a second is killed. Both waits block the window thread, for
  // about two seconds at worst.
  if (pid <= 0 || !m_process.waitForFinished(1000)) {
    m_process.kill();
    m_process.waitForFinished(1000);
  }
}

void QPingWindow::readOutput() {
  // A read can end anywhere: "64 by" stays in m_partial until "tes\n" completes the line. Decoding
  // whole lines also keeps a multi-byte character from being split.
  m_partial += m_process.readAll();
  qsizetype nl;
  while ((nl = m_partial.indexOf('\n')) >= 0) {
    QByteArray line = m_partial.left(nl);
    if (line.endsWith('\r')) line.chop(1);
    m_output->appendPlainText(QString::fromLocal8Bit(line));
    m_partial.remove(0, nl + 1);
  }
}

void QPingWindow::onFinished(int exitCode, QProcess::ExitStatus status) {
  readOutput();
  if (!m_partial.isEmpty()) m_output->appendPlainText(QString::fromLocal8Bit(m_partial));
  m_partial.clear();
  // Tested first, because a ping ended by kill() also reports CrashExit and would be called
  // abnormal.
  if (m_stopping)
    m_status->setText(tr("Stopped."));
  else if (status == QProcess::CrashExit)
    m_status->setText(tr("ping ended abnormally."));
  else
    m_status->setText(tr("ping ended (exit code %1).").arg(exitCode));
  m_stopping = false;
  updateButtons();
}

void QPingWindow::updateButtons() {
  const bool busy = running();
  m_start->setEnabled(!busy);
  m_stop->setEnabled(busy);
  m_address->setReadOnly(busy);
}
