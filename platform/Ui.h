#pragma once
// The product's dialogs with the operator that a test must see and answer: message boxes, file
// dialogs, the wait cursor and repaints. One service object for the process; the Qt backend shows
// real dialogs, the scripted backend records every request and answers from a script.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace plat {

enum class Icon { None, Stop, Exclamation, Information, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;  // empty: the application title
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  // A second line under the text (why a command failed); the text itself stays as it is.
  std::string details;
};

struct FileDialogRequest {
  bool save = false;
  HWND owner = nullptr;
  std::string suggestedName;  // e.g. "TLxx_Setting.txt"
  std::string filter;         // "BIN Files(*.bin)|*.bin||" style, may be empty
  std::string defaultExt;
  bool overwritePrompt = false;
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual Answer messageBox(const MessageBoxRequest& req) = 0;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<std::string> fileDialog(const FileDialogRequest& req) = 0;
  // Wait cursor: begin and end nest; restore shows it again while a wait is under way.
  virtual void beginWaitCursor() = 0;
  virtual void restoreWaitCursor() = 0;
  virtual void endWaitCursor() = 0;
  // Repaint a window now (null: the main window).
  virtual void repaint(HWND wnd) { (void)wnd; }
};

// The process's service; by default a console one (messages to stderr, answered OK).
Ui& ui();
void setUi(Ui* service);  // null restores the default

void setAppTitle(const std::string& title);
std::string appTitle();

// Shorthand used across the product.
Answer messageBox(HWND owner, const std::string& text, const std::string& caption, Icon icon,
                  Buttons buttons = Buttons::Ok);

// Records every request; answers message boxes from a queue (default OK) and file dialogs from
// another (default cancelled). Safe to call from any thread.
class ScriptedUi : public Ui {
 public:
  struct Record {
    MessageBoxRequest box;
    std::string effectiveCaption;
  };
  Answer messageBox(const MessageBoxRequest& req) override;
  std::optional<std::string> fileDialog(const FileDialogRequest& req) override;
  void beginWaitCursor() override;
  void restoreWaitCursor() override;
  void endWaitCursor() override;
  void repaint(HWND wnd) override;

  void answerNext(Answer a);
  void answerFileDialog(std::optional<std::string> path);

  std::vector<MessageBoxRequest> boxes() const;  // caption already resolved to the app title
  std::vector<FileDialogRequest> fileDialogs() const;
  int waitCursorDepth() const;
  int waitCursorRestores() const;  // restoreWaitCursor calls made while a wait was under way
  int repaintCount() const;
  void clear();

 private:
  mutable std::mutex m_mutex;
  std::deque<Answer> m_answers;
  std::deque<std::optional<std::string>> m_files;
  std::vector<MessageBoxRequest> m_boxes;
  std::vector<FileDialogRequest> m_fileRequests;
  int m_waitDepth = 0;
  int m_waitRestores = 0;
  int m_repaints = 0;
};

// Messages to stderr as "caption: text", answered OK; file dialogs cancelled.
class ConsoleUi : public Ui {
 public:
  Answer messageBox(const MessageBoxRequest& req) override;
  std::optional<std::string> fileDialog(const FileDialogRequest& req) override;
  void beginWaitCursor() override {}
  void restoreWaitCursor() override {}
  void endWaitCursor() override {}
};

}  // namespace plat
