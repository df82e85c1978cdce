#include "tests/support/qt/QtMessageGuard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QString>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vtest {
namespace {

struct Expectation {
  std::string text;
  int count = 0;
};

std::mutex g_mutex;
std::map<int, Expectation> g_expected;
int g_nextId = 1;
QtMessageHandler g_previous = nullptr;

// The offscreen platform that the tests run on lacks these window operations and says so on
// every dialog it shows; a desktop platform has them, so they say nothing about the program.
bool offscreenLimitation(const QString& msg) {
  return QGuiApplication::platformName() == QLatin1String("offscreen") &&
         (msg == QLatin1String("This plugin does not support propagateSizeHints()") ||
          msg == QLatin1String("This plugin does not support raise()"));
}

bool consumeExpected(const std::string& msg) {
  std::lock_guard lock(g_mutex);
  for (auto& [id, e] : g_expected) {
    if (msg.find(e.text) != std::string::npos) {
      ++e.count;
      return true;
    }
  }
  return false;
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (type == QtWarningMsg || type == QtCriticalMsg) {
    if (offscreenLimitation(msg)) return;
    const std::string text = msg.toStdString();
    if (consumeExpected(text)) return;
    ADD_FAILURE() << "unexpected Qt " << (type == QtWarningMsg ? "warning" : "critical") << ": "
                  << text;
    return;
  }
  if (g_previous) g_previous(type, context, msg);
}

void ensureRuntimeDir() {
  if (std::getenv("XDG_RUNTIME_DIR")) return;
  // Qt wants the directory owned by the user and closed to others.
  const std::string dir = "/tmp/vornet-test-runtime-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

}  // namespace

void prepareQtTestProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    ensureRuntimeDir();
    g_previous = qInstallMessageHandler(handler);
  });
}

ExpectQtMessage::ExpectQtMessage(std::string text) {
  std::lock_guard lock(g_mutex);
  m_id = g_nextId++;
  g_expected[m_id] = Expectation{std::move(text), 0};
}

ExpectQtMessage::~ExpectQtMessage() {
  std::lock_guard lock(g_mutex);
  g_expected.erase(m_id);
}

int ExpectQtMessage::count() const {
  std::lock_guard lock(g_mutex);
  auto it = g_expected.find(m_id);
  return it == g_expected.end() ? 0 : it->second.count;
}

}  // namespace vtest
