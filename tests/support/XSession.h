#pragma once
// An X session for tests that drive a real GUI program: Xvfb on a display number it picks itself
// (so a test running in parallel never reaches another test's server), openbox on it, and the X
// utilities (xdotool, xwininfo, xprop) run against that display.
//
//   vtest::XSession xs;
//   if (auto why = vtest::XSession::skipReason({"Xvfb", "openbox"}); !why.empty())
//     GTEST_SKIP() << why;
//   ASSERT_EQ(xs.start(800, 600), "");
//   xs.x("xdotool mousemove 10 10");
//   xs.stop();                                  // also done by the destructor
//
// The test programs are threaded, so children are started with everything prepared before the
// fork and only async-signal-safe calls after it (dup2, execve with its own envp).
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vtest {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(const Rect& r) const {
    return r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h;
  }
};
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

// What the window manager put round a window's client area, in pixels.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

class XSession {
 public:
  XSession() = default;
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  ~XSession() { stop(); }

  // Why such a test cannot run here, "" when it can: a build with a sanitizer (Xlib, xcb and
  // Qt's xcb platform are not built with it, so their threads and allocations would be reported
  // as the program's), or the first of `programs` that is not on PATH.
  static std::string skipReason(std::initializer_list<const char*> programs);

  // Xvfb with one screen of width x height x 24 on a display it picks itself, then openbox,
  // waiting until openbox manages windows. Returns "" or what failed.
  std::string start(int width, int height);
  // Stops openbox and Xvfb and reaps them; safe to call more than once.
  void stop();

  const std::string& display() const { return m_display; }
  Rect screen() const { return m_screen; }

  // Starts argv (argv[0] looked up on PATH now) with DISPLAY set and its output discarded;
  // -1 when it cannot be started.
  pid_t startQuiet(const std::vector<std::string>& argv) const;
  // Runs a shell command against the display, killed after 10 s; its wait status. With `out`,
  // its standard output is collected there.
  int x(const std::string& command, std::string* out = nullptr) const;

  // The first visible X window titled exactly `title`, "" when there is none.
  std::string windowId(const std::string& title) const;
  // The client area of a window on the root window (-1 for what xwininfo did not tell).
  Rect client(const std::string& wid) const;
  // The window's _NET_FRAME_EXTENTS, nullopt while the window manager has set none.
  std::optional<FrameExtents> frameExtents(const std::string& wid) const;
  // Waits until the window of that title is framed and keeps its place and size over several
  // looks: until then its position is the program's guess. False after limitMs; `last` gets
  // what was seen last.
  bool waitSettled(const std::string& title, int limitMs, std::string* last = nullptr) const;

  // Polls `done` every 100 ms until it holds or limitMs have passed; looks once more at the end.
  static bool waitFor(const std::function<bool()>& done, int limitMs);
  // SIGTERM, SIGKILL after 2 s, and reaps it. Nothing for pid <= 0.
  static void stopProcess(pid_t pid);

 private:
  std::string m_display;
  Rect m_screen;
  pid_t m_xvfb = -1, m_wm = -1;
};

}  // namespace vtest
