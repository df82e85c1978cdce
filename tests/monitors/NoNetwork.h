#pragma once
// Dialog tests without a network: no socket can be opened (DSocket_Open returns 0) and every
// datagram the dialog sends is recorded instead of leaving the process.
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "link/Vornet_lib.h"
#include "platform/Socket.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/SendCapture.h"
#include "tests/support/qt/QtEnvironment.h"

namespace vtest {

using vtest::SentDatagram;

// No socket opens; every send is recorded; message boxes are scripted.
class NoNetwork {
 public:
  NoNetwork() { std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGatewayMac, 6); }
  std::vector<SentDatagram> takeSent() { return m_capture.take(); }
  plat::ScriptedUi& ui() { return *m_ui; }

  static constexpr std::uint8_t kGatewayMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};

 private:
  SendCapture m_capture{SendCapture::Sockets::Refused};
  ScopedUi m_ui;
};

// Runs Qt's loop until done() or the time limit; true when done() became true.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 3000) {
  return pumpQtUntil(done, limitMs);
}

inline void pumpFor(int ms) {
  pumpUntil([] { return false; }, ms);
}

}  // namespace vtest
