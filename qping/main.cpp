// QPing: pings one host with the system's ping and shows its lines as they come. setup's
// Ping command starts it with the selected gateway's address in QPING_ADDRESS.
#include <QApplication>
#include <QCommandLineParser>

#include "qping/PingAddress.h"
#include "qping/QPingWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QPing"));
  QApplication::setApplicationVersion(QStringLiteral(VORNET_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Pings a host with the system's ping and shows its output.\n"
                     "The address is prefilled from ADDRESS, else from $QPING_ADDRESS."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("Host to ping."),
                               QStringLiteral("[ADDRESS]"));
  parser.process(app);
  QPingWindow window(initialAddress(parser.positionalArguments()));
  window.show();
  return app.exec();
}
