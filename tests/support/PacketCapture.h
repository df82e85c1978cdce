#pragma once
// What reaches a host's interfaces on the virtual LAN, read with a packet socket in the host's
// namespace (root only, like the LAN itself): every IPv4 UDP datagram that arrives, with its
// addresses and ports. A packet socket bound to IPv4 gets no copy of what the host itself sends:
// to see what a host sends, capture on another host of its LAN. And an attack played with it on a
// TFTP transfer: a read request for another file, from the gateway's address at another port, sent
// while the transfer runs.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VirtualLan.h"

namespace vtest {

struct UdpDatagram {
  std::uint32_t src = 0, dst = 0;          // network order
  std::uint16_t srcPort = 0, dstPort = 0;  // host order
  std::vector<std::uint8_t> payload;
};

class UdpCapture {
 public:
  UdpCapture(VirtualLan& lan, const std::string& host) {
    std::thread t([&] {
      lan.enter(host);
      m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
      lan.leave();
    });
    t.join();
    if (m_fd >= 0) {
      int size = 4 << 20;
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
  }
  ~UdpCapture() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UdpCapture(const UdpCapture&) = delete;
  UdpCapture& operator=(const UdpCapture&) = delete;
  bool ok() const { return m_fd >= 0; }

  // The next UDP datagram that arrived within `timeout` (the loopback interface is not listened
  // to).
  std::optional<UdpDatagram> next(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() < 0) return std::nullopt;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      std::uint8_t b[2048];
      sockaddr_ll from{};
      socklen_t fl = sizeof from;
      const ssize_t n = ::recvfrom(m_fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 28 || from.sll_ifindex == 1 || (b[0] >> 4) != 4 || b[9] != IPPROTO_UDP) continue;
      const std::size_t ihl = static_cast<std::size_t>(b[0] & 0x0F) * 4;
      if (static_cast<std::size_t>(n) < ihl + 8) continue;
      UdpDatagram d;
      std::memcpy(&d.src, b + 12, 4);
      std::memcpy(&d.dst, b + 16, 4);
      d.srcPort = static_cast<std::uint16_t>(b[ihl] << 8 | b[ihl + 1]);
      d.dstPort = static_cast<std::uint16_t>(b[ihl + 2] << 8 | b[ihl + 3]);
      d.payload.assign(b + ihl + 8, b + n);
      return d;
    }
  }
  // Everything seen within `timeout` of quiet.
  std::vector<UdpDatagram> drain(std::chrono::milliseconds quiet) {
    std::vector<UdpDatagram> out;
    while (auto d = next(quiet)) out.push_back(std::move(*d));
    return out;
  }

 private:
  int m_fd = -1;
};

// From the gateway's host, at a port of its own: each time one of the PC's first `blocks` DATA
// blocks reaches the gateway, a read request for `wrongName` goes to port 69 of `pcAddr`.
// Whatever comes back to the attacker's port is kept.
class TftpRequestAttack {
 public:
  TftpRequestAttack(VirtualLan& lan, const std::string& gatewayHost, std::uint32_t pcAddr,
                    const std::string& wrongName, int blocks = 3)
      : m_capture(lan, gatewayHost), m_sock(lan.udpSocket(gatewayHost, 0, false)) {
    if (!m_capture.ok() || m_sock < 0) return;
    m_thread = std::thread([this, pcAddr, wrongName, blocks] {
      std::vector<std::uint8_t> rrq{0, 1};
      rrq.insert(rrq.end(), wrongName.begin(), wrongName.end());
      rrq.push_back(0);
      for (char c : std::string("octet")) rrq.push_back(static_cast<std::uint8_t>(c));
      rrq.push_back(0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(69);
      to.sin_addr.s_addr = pcAddr;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!m_stop && std::chrono::steady_clock::now() < end) {
        receive();
        auto d = m_capture.next(std::chrono::milliseconds(50));
        if (!d || d->src != pcAddr || d->srcPort == 69 || d->payload.size() < 4 ||
            d->payload[0] != 0 || d->payload[1] != 3 || m_sent >= blocks)
          continue;
        ::sendto(m_sock, rrq.data(), rrq.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++m_sent;
      }
      receive();
    });
  }
  ~TftpRequestAttack() { finish(); }
  bool ok() const { return m_capture.ok() && m_sock >= 0; }

  // Stops the attacker; returns what it was sent, one datagram each.
  std::vector<std::vector<std::uint8_t>> finish() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_sock >= 0) ::close(m_sock);
    m_sock = -1;
    return m_replies;
  }
  int sent() const { return m_sent; }

 private:
  void receive() {
    std::uint8_t b[600];
    ssize_t n;
    while (m_sock >= 0 && (n = ::recv(m_sock, b, sizeof b, MSG_DONTWAIT)) > 0)
      m_replies.emplace_back(b, b + n);
  }

  UdpCapture m_capture;
  int m_sock;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_sent{0};
  std::vector<std::vector<std::uint8_t>> m_replies;
  std::thread m_thread;
};

}  // namespace vtest
