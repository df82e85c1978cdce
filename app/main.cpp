// setup: finds the gateways on the LAN and configures the one the operator picks.
#include <QApplication>

#include "app/CTarnelApp.h"
#include "platform/qt/QtBackend.h"

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  plat::qt::install();
  CTarnelApp app;
  if (auto code = app.InitInstance()) return *code;
  return qtApp.exec();
}
