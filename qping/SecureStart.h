// What a Qt program that may carry a file capability (setup: cap_net_bind_service) does before
// it builds its QApplication. Such a program runs in secure-execution mode: the loader then
// ignores LD_* and $ORIGIN, but Qt reads its own variables and options, and several of them
// load code from any folder (plugin paths, style, input method, platform theme, generic
// plugins) or open a listener (the vnc platform, the tuiotouch generic plugin). With the
// capability, that code or that listener would hold it. So in secure mode they go, the
// platform is limited to the ones that draw on the user's display or nowhere, and Qt's own
// command-line options are not passed on. Header-only: setup and QPing share it.
#pragma once

#include <sys/auxv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace securestart {

// The platforms that open no listener and load no code of the user's: the display servers'
// and the headless ones. Their options are dropped too (offscreen reads a file named there).
inline bool isSafePlatform(const std::string& name) {
  for (const char* p : {"xcb", "wayland", "wayland-egl", "offscreen", "minimal"})
    if (name == p) return true;
  return false;
}

// QT_QPA_PLATFORM is "name[:options][;name[:options]...]"; what is kept is the safe names.
inline std::string safePlatformList(const std::string& value) {
  std::string kept;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string item = value.substr(start, end - start);
    item = item.substr(0, item.find(':'));
    if (isSafePlatform(item)) kept += (kept.empty() ? "" : ";") + item;
    start = end + 1;
  }
  return kept;
}

inline bool secureExecution() { return ::getauxval(AT_SECURE) != 0; }

// Call first thing in main(), before anything of Qt's. `program` names the program in the
// note it prints when it ignores options.
inline void prepareQt(const char* program, int& argc, char** argv) {
  if (!secureExecution()) return;
  static const char* const kCodeOrListener[] = {
      "QT_PLUGIN_PATH",
      "QT_QPA_PLATFORM_PLUGIN_PATH",
      "QT_QPA_PLATFORMTHEME",
      "QT_QPA_GENERIC_PLUGINS",
      "QT_STYLE_OVERRIDE",
      "QT_IM_MODULE",
      "QT_IM_MODULES",
      "QT_DEBUG_PLUGINS",
      "QT_QPA_FONTDIR",
      "QT_WAYLAND_SHELL_INTEGRATION",
      "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
      "QT_WAYLAND_DECORATION",
      "QT_XCB_GL_INTEGRATION",
      "QT_QPA_EGLFS_INTEGRATION",
  };
  for (const char* name : kCodeOrListener) ::unsetenv(name);
  if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
    const std::string kept = safePlatformList(platform);
    if (kept.empty())
      ::unsetenv("QT_QPA_PLATFORM");
    else
      ::setenv("QT_QPA_PLATFORM", kept.c_str(), 1);
  }
  // -platform, -platformpluginpath, -plugin, -style, -stylesheet ...: none reaches Qt.
  if (argc > 1) {
    std::fprintf(stderr, "%s: running with a capability: Qt's command-line options are ignored\n",
                 program);
    argc = 1;
    argv[1] = nullptr;
  }
}

}  // namespace securestart
