#pragma once

// A virtual LAN with gatewayd on gateway hosts and a raw setup socket on the PC, for tests
// that check gatewayd's datagrams byte for byte.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"

using Bytes = std::vector<uint8_t>;

using vtest::hex;

inline std::string toHex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A request: magic, target, command, 0, then the payload.
inline Bytes request(uint8_t cmd, const Bytes& payload = {},
                     const Bytes& target = hex("FF FF FF FF FF FF")) {
  Bytes r = hex("7E FF E1 88");
  r.insert(r.end(), target.begin(), target.end());
  r.push_back(cmd);
  r.push_back(0);
  return cat(r, payload);
}

struct Rx {
  Bytes bytes;
  uint32_t from;  // network order
  std::chrono::steady_clock::time_point at;
};

class SimLan {
 public:
  explicit SimLan(int hosts) : m_lan(hosts) {
    if (!m_lan.ok()) return;
    m_fd = m_lan.udpSocket("pc", 777);
  }
  ~SimLan() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool ok() const { return m_lan.ok() && m_fd >= 0; }
  std::string error() const { return m_lan.ok() ? "no PC socket" : m_lan.error(); }
  VirtualLan& lan() { return m_lan; }

  // gatewayd --index host args..., on gateway host `host`; waits until it answers.
  pid_t startGateway(int host, std::vector<std::string> args = {}, bool answers = true) {
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"), "--index", std::to_string(host)};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = m_lan.spawn(VirtualLan::gatewayHost(host), argv);
    // Wait for the socket to be bound; for a gateway that answers, also for an answer to a
    // unicast discovery.
    if (!vtest::waitForUdpPort(pid, 777) || !answers) return pid;
    for (int i = 0; i < 30; ++i) {
      send(request(1), VirtualLan::addressN(VirtualLan::gatewayHost(host)));
      if (!collect(std::chrono::milliseconds(100), 1).empty()) break;
    }
    drain();
    return pid;
  }

  void send(const Bytes& b, uint32_t ipN = htonl(INADDR_BROADCAST)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(777);
    to.sin_addr.s_addr = ipN;
    ::sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  // Datagrams from anyone but the PC itself, for `wait` or until `stopAfter` have come.
  std::vector<Rx> collect(std::chrono::milliseconds wait, std::size_t stopAfter = SIZE_MAX) {
    std::vector<Rx> got;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (got.size() < stopAfter) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      if (from.sin_addr.s_addr == VirtualLan::addressN("pc")) continue;  // our own broadcast
      got.push_back({Bytes(buf, buf + n), from.sin_addr.s_addr, std::chrono::steady_clock::now()});
    }
    return got;
  }

  void drain() { collect(std::chrono::milliseconds(50)); }

  // Sends req and returns the replies that came within `wait`.
  std::vector<Rx> ask(const Bytes& req,
                      std::chrono::milliseconds wait = std::chrono::milliseconds(400),
                      std::size_t stopAfter = SIZE_MAX) {
    send(req);
    return collect(wait, stopAfter);
  }

 private:
  VirtualLan m_lan;
  int m_fd = -1;
};

#define SIM_LAN_OR_SKIP(var, hosts)                        \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  SimLan var(hosts);                                       \
  ASSERT_TRUE(var.ok()) << var.error()
