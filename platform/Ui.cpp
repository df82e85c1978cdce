/*
 * Routes message boxes and other user-interface requests to one replaceable service, with a
 * console version as the fallback. The free messageBox function packs its arguments into a request
 * and hands it to whatever ui() returns. The scripted service records requests and replies from
 * queues filled beforehand, under its own mutex, so a script and the code it drives may run on
 * different threads. Both services shown use the shared application title where a caption is
 * empty.
 */
#include "platform/Ui.h"

#include <atomic>
#include <cstdio>

namespace plat {
namespace {

// Built on first use, so ui() also works during the initialisation of other static objects.
ConsoleUi& consoleUi() {
  static ConsoleUi c;
  return c;
}
std::atomic<Ui*> g_ui{nullptr};
std::mutex g_titleMutex;
std::string g_title = "Vornet";

}  // namespace

Ui& ui() {
  Ui* u = g_ui.load();
  return u ? *u : consoleUi();
}

// The pointer is not owned: the service must outlive its use, and null brings the console back.
void setUi(Ui* service) { g_ui.store(service); }

void setAppTitle(const std::string& title) {
  std::lock_guard lock(g_titleMutex);
  g_title = title;
}

// Returns a copy, since a reference could be read while setAppTitle changes the string.
std::string appTitle() {
  std::lock_guard lock(g_titleMutex);
  return g_title;
}

Answer messageBox(HWND owner, const std::string& text, const std::string& caption, Icon icon,
                  Buttons buttons) {
  MessageBoxRequest req;
  req.owner = owner;
  req.text = text;
  req.caption = caption;
  req.icon = icon;
  req.buttons = buttons;
  return ui().messageBox(req);
}

Answer ScriptedUi::messageBox(const MessageBoxRequest& req) {
  std::lock_guard lock(m_mutex);
  MessageBoxRequest r = req;
  // The recorded caption is the one a user would see. appTitle takes the title mutex while m_mutex
  // is held, so code holding the title mutex must not call into this class.
  if (r.caption.empty()) r.caption = appTitle();
  m_boxes.push_back(r);
  if (m_answers.empty()) return req.buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
  Answer a = m_answers.front();
  m_answers.pop_front();
  return a;
}

std::optional<std::string> ScriptedUi::fileDialog(const FileDialogRequest& req) {
  std::lock_guard lock(m_mutex);
  m_fileRequests.push_back(req);
  if (m_files.empty()) return std::nullopt;
  // A queued empty optional uses up its entry and gives the same result as an empty queue.
  auto f = m_files.front();
  m_files.pop_front();
  return f;
}

void ScriptedUi::beginWaitCursor() {
  std::lock_guard lock(m_mutex);
  ++m_waitDepth;
}
void ScriptedUi::restoreWaitCursor() {
  std::lock_guard lock(m_mutex);
  // Counts only while a wait cursor is active; a restore outside one leaves no trace.
  if (m_waitDepth > 0) ++m_waitRestores;
}
void ScriptedUi::endWaitCursor() {
  std::lock_guard lock(m_mutex);
  // An unmatched end is ignored, so the depth cannot become negative and spoil the next begin.
  if (m_waitDepth > 0) --m_waitDepth;
}
void ScriptedUi::repaint(HWND) {
  std::lock_guard lock(m_mutex);
  ++m_repaints;
}

void ScriptedUi::answerNext(Answer a) {
  std::lock_guard lock(m_mutex);
  m_answers.push_back(a);
}
void ScriptedUi::answerFileDialog(std::optional<std::string> path) {
  std::lock_guard lock(m_mutex);
  m_files.push_back(std::move(path));
}
std::vector<MessageBoxRequest> ScriptedUi::boxes() const {
  std::lock_guard lock(m_mutex);
  return m_boxes;
}
std::vector<FileDialogRequest> ScriptedUi::fileDialogs() const {
  std::lock_guard lock(m_mutex);
  return m_fileRequests;
}
int ScriptedUi::waitCursorDepth() const {
  std::lock_guard lock(m_mutex);
  return m_waitDepth;
}
int ScriptedUi::waitCursorRestores() const {
  std::lock_guard lock(m_mutex);
  return m_waitRestores;
}
int ScriptedUi::repaintCount() const {
  std::lock_guard lock(m_mutex);
  return m_repaints;
}
void ScriptedUi::clear() {
  std::lock_guard lock(m_mutex);
  m_answers.clear();
  m_files.clear();
  m_boxes.clear();
  m_fileRequests.clear();
  m_waitDepth = 0;
  m_waitRestores = 0;
  m_repaints = 0;
}

// Nothing is read from the user: a yes/no question is answered Yes at once, so the caller proceeds
// without waiting.
Answer ConsoleUi::messageBox(const MessageBoxRequest& req) {
  std::string caption = req.caption.empty() ? appTitle() : req.caption;
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), req.text.c_str());
  return req.buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<std::string> ConsoleUi::fileDialog(const FileDialogRequest&) { return std::nullopt; }

}  // namespace plat
