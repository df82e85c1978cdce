// Serves one path from the real Upgrade Firmware dialog until killed, for bench/tftp: the dialog
// is shown on the Qt platform of the environment (offscreen or an X server) with the real Qt
// dialogs service, and its engine accepts read requests for the path from the gateway's address.
//   fwdlg_serve GATEWAY_IP PATH       (run in the PC's namespace, VORNET_HOST_ADDR set)
// Prints "ready" once port 69 is bound. A message box (a client that went away before the last
// ACK ends in "Send Data Retry Timeout") is answered as an operator would, and the
// retransmission tick that box's failure stopped is set again, as Start would: otherwise every
// later transfer runs without retransmission.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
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
  QTimer operatorHand;
  QObject::connect(&operatorHand, &QTimer::timeout, [&dlg] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    std::fprintf(stderr, "fwdlg_serve: box \"%s\" answered\n", box->text().toUtf8().constData());
    box->done(QMessageBox::Ok);
    plat::setTimer(&dlg, TIMER_TFTP, 1000);
  });
  operatorHand.start(200);
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
