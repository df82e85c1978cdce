#pragma once
// Records every datagram the process sends instead of sending it, through the platform's fault
// hooks, so that a test outside a namespace of its own never puts a datagram on an interface.
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Socket.h"

namespace vtest {

struct SentDatagram {
  plat::SOCKET socket;
  std::vector<std::uint8_t> bytes;
  std::uint32_t addr;     // network order, as the sender gave it
  std::uint16_t portNet;  // network order
};

class SendCapture {
 public:
  enum class Sockets { Open, Refused };

  SendCapture() = default;
  // Installs at once; with Sockets::Refused no socket can be opened either (DSocket_Open then
  // returns 0), for dialog tests that must not depend on a network.
  explicit SendCapture(Sockets sockets) { install(sockets); }
  ~SendCapture() {
    if (m_installed) plat::net::clearFaultHooks();
  }
  SendCapture(const SendCapture&) = delete;
  SendCapture& operator=(const SendCapture&) = delete;

  void install(Sockets sockets = Sockets::Open) {
    plat::net::FaultHooks h;
    if (sockets == Sockets::Refused)
      h.socket = []() -> std::optional<plat::SOCKET> { return plat::net::INVALID_SOCKET; };
    h.send = [this](plat::SOCKET s, const void* d, int len, std::uint32_t addr,
                    std::uint16_t port) -> std::optional<int> {
      std::lock_guard lock(m_mutex);
      const auto* b = static_cast<const std::uint8_t*>(d);
      m_sent.push_back({s, std::vector<std::uint8_t>(b, b + len), addr, port});
      return len;
    };
    plat::net::setFaultHooks(h);
    m_installed = true;
  }
  std::vector<SentDatagram> sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  // The datagrams sent since the last call.
  std::vector<SentDatagram> take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_sent, {});
  }
  void clear() { take(); }

 private:
  mutable std::mutex m_mutex;
  std::vector<SentDatagram> m_sent;
  bool m_installed = false;
};

}  // namespace vtest
