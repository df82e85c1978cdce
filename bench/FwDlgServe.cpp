// Serves one path from the real Upgrade Firmware dialog until killed, for bench/tftp: the dialog
// is shown on the Qt platform of the environment (offscreen or an X server) with the real Qt
// dialogs service, and its engine accepts read requests for the path from the gateway's address.
//   fwdlg_serve GATEWAY_IP PATH       (run in the PC's namespace, VORNET_HOST_ADDR set)
// Prints "ready" once port 69 is bound. A message box (a client that went away before the last
// ACK ends in "Send Data Retry Timeout") is answered as an operator would, and the
// retransmission tick that box's failure stopped is set again, as Start would: otherwise every
// later transfer runs without retransmission.
// With VORNET_BENCH_KEYS set, a key press is posted to the dialog every 10 ms from another
// thread, as a key from the display would arrive, and the time until the dialog gets it is
// printed once a second as "keys COUNT MAX_US" (none while no key came): how responsive the
// dialog's thread stays while it serves.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
  // The key probe: each press carries the time it was posted as its text.
  struct KeyProbe : QObject {
    long long worstUs = 0;
    int count = 0;
    static long long nowUs() {
      using namespace std::chrono;
      return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F35)
        return false;
      const long long lag = nowUs() - static_cast<QKeyEvent*>(e)->text().toLongLong();
      if (lag > worstUs) worstUs = lag;
      ++count;
      return true;  // consumed: the dialog does nothing with it
    }
  } probe;
  QTimer keyReport;
  std::atomic<bool> stop{false};
  std::thread poster;
  if (std::getenv("VORNET_BENCH_KEYS")) {
    dlg.installEventFilter(&probe);
    poster = std::thread([&] {
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::postEvent(&dlg, new QKeyEvent(QEvent::KeyPress, Qt::Key_F35, {},
                                                        QString::number(KeyProbe::nowUs())));
      }
    });
    QObject::connect(&keyReport, &QTimer::timeout, [&probe] {
      if (probe.count == 0) return;
      std::printf("keys %d %lld\n", probe.count, probe.worstUs);
      std::fflush(stdout);
      probe.count = 0;
      probe.worstUs = 0;
    });
    keyReport.start(1000);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const int rc = app.exec();
  stop = true;
  if (poster.joinable()) poster.join();
  return rc;
}
