#include "app/CTarnelApp.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>

#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "app/CTarnelView.h"
#include "app/GeometryProbe.h"
#include "app/Icons.h"
#include "core/sequencer/CommandIds.h"
#include "platform/Socket.h"
#include "platform/Ui.h"

CTarnelApp::CTarnelApp() = default;

CTarnelApp::~CTarnelApp() {
  m_frame.reset();
  if (m_socketsStarted) plat::net::wsaCleanup();
}

std::optional<int> CTarnelApp::InitInstance() {
  plat::setAppTitle("Vornet");
  if (plat::net::wsaStartup(0x0101) != 0) {
    plat::messageBox(nullptr, "Windows Sockets initialization failed.", "", plat::Icon::Stop);
    return 1;
  }
  m_socketsStarted = true;

  QApplication::setWindowIcon(QIcon(paintGatewayPixmap(32)));
  m_frame = std::make_unique<CMainFrame>();
  m_frame->setAppCommandHandler([this](unsigned id) {
    if (id == cmd::About) OnAppAbout();
  });

  // Hidden aid for the demo and its screenshots: once the first discovery has ended, the main
  // window is written to this file and the program ends.
  if (const char* shot = std::getenv("VORNET_SCREENSHOT"); shot && *shot) {
    QString path = QString::fromLocal8Bit(shot);
    CMainFrame* frame = m_frame.get();
    m_frame->view()->setDiscoveryDoneHook([frame, path] {
      QTimer::singleShot(200, frame, [frame, path] {
        bool ok = frame->grab().save(path, "PNG");
        QApplication::exit(ok ? 0 : 1);
      });
    });
  }

  // Test aid, off by default: where the controls are, for tests that drive setup by pointer.
  if (const char* probe = std::getenv("VORNET_GEOMETRY_FILE"); probe && *probe)
    startGeometryProbe(m_frame.get(), QString::fromLocal8Bit(probe));

  if (!m_frame->view()->OnInitialUpdate()) return 0;
  m_frame->show();
  return std::nullopt;
}

void CTarnelApp::OnAppAbout() {
  CAboutDlg dlg(m_frame.get());
  dlg.exec();
}
