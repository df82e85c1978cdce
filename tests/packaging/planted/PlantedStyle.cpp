// A style plugin as a local user would plant it: loading it writes the mark file named in
// VORNET_PLANTED_MARK, with the capabilities the process holds.
#include <QStyleFactory>
#include <QStylePlugin>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {
__attribute__((constructor)) void leaveMark() {
  const char* mark = std::getenv("VORNET_PLANTED_MARK");
  if (mark == nullptr) return;
  std::ifstream status("/proc/self/status");
  std::string line, capEff = "CapEff: ?";
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0) capEff = line;
  std::ofstream(mark) << "planted plugin ran, " << capEff << "\n";
}
}  // namespace

class PlantedStyle : public QStylePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "planted.json")

 public:
  QStyle* create(const QString&) override {
    return QStyleFactory::create(QStringLiteral("Fusion"));
  }
};

#include "PlantedStyle.moc"
