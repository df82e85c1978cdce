// setup: finds the gateways on the LAN and configures the one the operator picks.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/CTarnelApp.h"
#include "platform/qt/QtBackend.h"
#include "qping/SecureStart.h"

namespace {

const char kHelp[] = R"(Usage: setup [QT-OPTION...]
Finds the Norvik GX-410 gateways on the LAN and configures the one you pick: its settings,
factory reset, WAN status, LAN users, sessions and firmware upgrade. The Ping command starts
QPing with the selected gateway's address in QPING_ADDRESS.

setup binds UDP ports 777 (setup protocol) and 69 (TFTP for firmware upgrades); it needs root
or the capability cap_net_bind_service, which the installed package gives it.

  -h, --help      show this text and exit
  --version       show the version and exit
Qt's own options (-platform, -style, ...) are passed on to Qt.

Interface: Find Device looks on every interface by default. To look on one only, choose it in
the Interface box of the Find Device button's menu (the arrow beside the button). The choice is
kept in the profile, ~/.config/vornet/win.ini, as Network/Interface (section Network, key
Interface); changing it runs Find Device again.

Backups: before it writes or resets a gateway's configuration, setup keeps the configuration it
read in $XDG_STATE_HOME/vornet/backups (default ~/.local/state/vornet/backups), one folder per
gateway named by its LAN MAC address.

Environment:
  VORNET_HOST_ADDR   the PC's address or interface name, when the host name does not give it
                     (stands for the interface choice when none is made)
  XDG_CONFIG_HOME    where the window placement and the interface choice are kept
                     (default ~/.config)
  XDG_STATE_HOME     where the backups are kept (default ~/.local/state)
)";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("setup %s\n", VORNET_VERSION);
      return 0;
    }
  }
  // With the package's capability, nothing of the user's may load code or listen through Qt.
  securestart::prepareQt("setup", argc, argv);
  QApplication qtApp(argc, argv);
  // The Wayland app_id: docks match it to the installed desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vornet.Setup"));
  plat::qt::install();
  CTarnelApp app;
  if (auto code = app.InitInstance()) return *code;
  return qtApp.exec();
}
