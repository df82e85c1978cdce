// QPing: pings one host with the system's ping and shows its lines as they come. setup's
// Ping command starts it with the selected gateway's address in QPING_ADDRESS.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>

#include "qping/PingAddress.h"
#include "qping/QPingWindow.h"
#include "qping/SecureStart.h"

namespace {

// Answered before Qt starts, so that it works without a display; the manual page is made
// from it.
const char kHelp[] = R"(Usage: QPing [ADDRESS]
Pings a host with the system's ping and shows its output.
The address is prefilled from ADDRESS, else from $QPING_ADDRESS.

  -h, --help      show this text and exit
  --version       show the version and exit

Environment:
  QPING_ADDRESS   the address to ping when none is given (setup's Ping command sets it)
)";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("QPing %s\n", VORNET_VERSION);
      return 0;
    }
  }
  securestart::prepareQt("QPing", argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QPing"));
  QApplication::setApplicationVersion(QStringLiteral(VORNET_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vornet.QPing"));
  QCommandLineParser parser;
  parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("Host to ping."),
                               QStringLiteral("[ADDRESS]"));
  parser.process(app);
  QPingWindow window(initialAddress(parser.positionalArguments()));
  window.show();
  return app.exec();
}
