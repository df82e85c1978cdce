#pragma once
// Dialog tests without a network: no socket can be opened (DSocket_Open returns 0) and every
// datagram the dialog sends is recorded instead of leaving the process.
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "link/Vornet_lib.h"
#include "platform/Socket.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/qt/QtEnvironment.h"

namespace vtest {

struct SentDatagram {
  std::vector<std::uint8_t> bytes;
  std::uint32_t addr;
  std::uint16_t portNet;
};

class NoNetwork {
 public:
  NoNetwork() {
    plat::net::FaultHooks h;
    h.socket = []() -> std::optional<plat::SOCKET> { return plat::net::INVALID_SOCKET; };
    h.send = [this](plat::SOCKET, const void* data, int len, std::uint32_t addr,
                    std::uint16_t portNet) -> std::optional<int> {
      std::lock_guard lock(m_mutex);
      const auto* p = static_cast<const std::uint8_t*>(data);
      m_sent.push_back({std::vector<std::uint8_t>(p, p + len), addr, portNet});
      return len;
    };
    plat::net::setFaultHooks(h);
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGatewayMac, 6);
  }
  ~NoNetwork() { plat::net::clearFaultHooks(); }

  std::vector<SentDatagram> takeSent() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_sent, {});
  }
  plat::ScriptedUi& ui() { return *m_ui; }

  static constexpr std::uint8_t kGatewayMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};

 private:
  std::mutex m_mutex;
  std::vector<SentDatagram> m_sent;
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
