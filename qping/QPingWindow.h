#pragma once
// QPing's one window: an address (prefilled by the caller), Start and Stop, and the lines of
// the system's ping as they arrive.
#include <QProcess>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class QPingWindow : public QWidget {
  Q_OBJECT
 public:
  explicit QPingWindow(const QString& address, QWidget* parent = nullptr);
  ~QPingWindow() override;

  // Starts ping on the address in the field; false (and a message in the status line) when
  // the address is refused or no ping program is found.
  bool start();
  // Ends a running ping; its last lines are still shown.
  void stop();
  bool running() const { return m_process.state() != QProcess::NotRunning; }

  QLineEdit* addressEdit() const { return m_address; }
  QPushButton* startButton() const { return m_start; }
  QPushButton* stopButton() const { return m_stop; }
  QPlainTextEdit* output() const { return m_output; }
  QLabel* status() const { return m_status; }

 private:
  void readOutput();
  void onFinished(int exitCode, QProcess::ExitStatus status);
  void updateButtons();

  QLineEdit* m_address;
  QPushButton* m_start;
  QPushButton* m_stop;
  QPlainTextEdit* m_output;
  QLabel* m_status;
  QProcess m_process;
  bool m_stopping = false;
  QByteArray m_partial;  // the start of a line whose end has not arrived yet
};
