// Writes the application icon as PNGs at the desktop theme's sizes, painted by the same code
// that gives setup its window icon, so that the menu and the window show one picture.
//   vornet-write-icons OUTDIR NAME SIZE...  ->  OUTDIR/SIZExSIZE/apps/NAME.png
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "app/Icons.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vornet-write-icons OUTDIR NAME SIZE...\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = QByteArray(argv[i]).toInt();
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "vornet-write-icons: bad size %s\n", argv[i]);
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
    if (!QDir().mkpath(dir) || !paintGatewayPixmap(size).save(dir + "/" + name + ".png", "PNG")) {
      std::fprintf(stderr, "vornet-write-icons: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
