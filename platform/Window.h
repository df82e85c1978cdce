#pragma once
// A window: anything with a message procedure that runs on the window thread. Registered with
// the dispatcher for its whole life, so that messages and timers for a window that is gone are
// dropped instead of delivered to freed memory.
#include "platform/Types.h"

namespace plat {

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Called on the window thread for posted messages, timers (WM_TIMER, wParam = timer id) and
  // asynchronous-select notifications.
  virtual LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

}  // namespace plat
