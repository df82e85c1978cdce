#pragma once
// The application object: starts the sockets layer, creates the frame with its view and runs
// the first discovery; handles the About command.
#include <memory>
#include <optional>

class CMainFrame;

class CTarnelApp {
 public:
  CTarnelApp();
  ~CTarnelApp();
  CTarnelApp(const CTarnelApp&) = delete;
  CTarnelApp& operator=(const CTarnelApp&) = delete;

  // Start-up, after the QApplication and the platform's Qt backend exist. Nothing when the
  // program goes on into its event loop; else the exit code to end with at once (0 when the
  // setup socket cannot be opened, as the operator was told).
  std::optional<int> InitInstance();

  CMainFrame* mainFrame() const { return m_frame.get(); }

  // Help, "About GX-410 Configuration(&I)...".
  void OnAppAbout();

 private:
  bool m_socketsStarted = false;
  std::unique_ptr<CMainFrame> m_frame;
};
