// Serves one path from the real Upgrade Firmware dialog until killed, for bench/tftp: the dialog
// is shown on the Qt platform of the environment (offscreen or an X server) with the real Qt
// dialogs service, and its engine accepts read requests for the path from the gateway's address.
//   fwdlg_serve GATEWAY_IP PATH       (run in the PC's namespace, VORNET_HOST_ADDR set)
// Prints "ready" once port 69 is bound.
#include <QApplication>
#include <cstdio>
#include <string>

#include "firmware/CUpgradeFwDlg.h"
#include "platform/Dispatcher.h"
#include "platform/qt/QtBackend.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fwdlg_serve GATEWAY_IP PATH\n");
    return 2;
  }
  QApplication app(argc, argv);
  plat::qt::install();
  CUpgradeFwDlg dlg(argv[1]);
  if (dlg.requestSocket() == 0) {
    std::fprintf(stderr, "fwdlg_serve: no request socket\n");
    return 1;
  }
  // What Start does for the engine, without the upgrade request and its worker: those
  // belong to a gateway, and the benchmark's clients are plain TFTP clients.
  dlg.engine().setPath(argv[2]);
  plat::setTimer(&dlg, TIMER_TFTP, 1000);  // the retransmission tick, as Start sets it
  dlg.show();
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
