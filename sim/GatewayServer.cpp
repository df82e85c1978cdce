/*
 * Runs all gateways on real sockets in a single thread. Each round of run() advances the gateways'
 * clocks, drains their outboxes, sends the replies that are due and sleeps in poll() until a
 * deadline or a datagram, which it passes back to the gateways. Setup replies wait in m_queue so
 * that faults can delay or copy them, while TFTP packets leave at once. open() must succeed before
 * run(), and index i means the same gateway in m_gateways and m_tftp.
 */
#include "sim/GatewayServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

// The steady clock keeps deadlines unaffected when the system time is set.
int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// m_tftp takes its size from the member, not the parameter, which has been moved from by then;
// this relies on m_gateways being declared first.
GatewayServer::GatewayServer(std::vector<std::unique_ptr<Gateway>> gateways, uint16_t port,
                             uint32_t seed, bool verbose)
    : m_gateways(std::move(gateways)),
      m_tftp(m_gateways.size()),
      m_port(port),
      m_rng(seed),
      m_verbose(verbose) {}

GatewayServer::~GatewayServer() {
  for (auto& t : m_tftp)
    if (t.fd >= 0) ::close(t.fd);
  if (m_fd >= 0) ::close(m_fd);
}

bool GatewayServer::open(std::string* error) {
  m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Without this option the system refuses sends to the limited broadcast address.
  if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    *error = std::string("SO_BROADCAST: ") + std::strerror(errno);
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(m_port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    *error = "bind 0.0.0.0:" + std::to_string(m_port) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void GatewayServer::log(const Gateway& gw, const std::string& what) const {
  if (m_verbose) std::fprintf(stderr, "gatewayd %s: %s\n", gw.label().c_str(), what.c_str());
}

void GatewayServer::sendNow(int fd, const std::vector<uint8_t>& bytes, uint32_t ip, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = ip;
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void GatewayServer::drain(Gateway& gw, TftpSocket& ts, int64_t now) {
  const FaultSettings& f = gw.settings().faults;
  for (auto& out : gw.takeSetupReplies()) {
    std::vector<uint8_t> bytes = std::move(out.bytes);
    int copies = 1;
    int64_t at = now;
    if (f.appliesTo(out.command)) {
      // No random number is drawn while loss is off.
      if (f.loss > 0 && std::uniform_real_distribution<double>(0, 1)(m_rng) < f.loss) {
        log(gw, "reply " + std::to_string(out.command) + " lost (fault)");
        continue;
      }
      if (f.truncate >= 0 && bytes.size() > static_cast<std::size_t>(f.truncate))
        bytes.resize(static_cast<std::size_t>(f.truncate));
      // Inverts the first byte, so the magic's 0x7E goes out as 0x81.
      if (f.badMagic && !bytes.empty()) bytes[0] ^= 0xFF;
      // Counts the original too: duplicates = 2 gives three sends, all due at the same time.
      copies += std::max(0, f.duplicates);
      at += f.delayMs;
    }
    log(gw,
        "reply " + std::to_string(out.command) + ", " + std::to_string(bytes.size()) + " bytes");
    for (int i = 0; i < copies; ++i)
      m_queue.push_back({at, m_fd, bytes, htonl(INADDR_BROADCAST), m_port});
  }

  // The TFTP socket follows the gateway's wish; each new upgrade gets a fresh one. The packets
  // go out before a socket that is no longer wanted closes: the ERROR that ends a transfer is
  // the last thing sent on it.
  auto packets = gw.takeTftpPackets();
  bool want = gw.wantsTftpSocket(now);
  // The session number tells a new upgrade from the old one even when the gateway wanted a socket
  // throughout.
  if (ts.fd >= 0 && ts.session != gw.tftpSession()) {
    ::close(ts.fd);
    ts.fd = -1;
  }
  if (want && ts.fd < 0) {
    ts.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, which serves as this side's transfer ID.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (ts.fd < 0 || ::bind(ts.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      if (ts.fd >= 0) ::close(ts.fd);
      ts.fd = -1;
      gw.tftpSocketFailed();
    } else {
      ts.session = gw.tftpSession();
    }
  }
  for (auto& p : packets) {
    if (ts.fd < 0) break;
    // A port named in the packet wins; the read request goes to the configured server port and the
    // rest to the transfer port. Zero means that port is not known yet, and the packet is dropped.
    uint16_t port = p.toPort          ? p.toPort
                    : p.toRequestPort ? gw.settings().tftpServerPort
                                      : gw.tftpTransferPort();
    if (port == 0) continue;
    sendNow(ts.fd, p.bytes, gw.tftpServerIp(), port);
  }
  if (!want && ts.fd >= 0) {
    ::close(ts.fd);
    ts.fd = -1;
  }
}

int GatewayServer::run(volatile std::sig_atomic_t* stop) {
  std::vector<uint8_t> buf(2048);
  while (!*stop) {
    int64_t now = monotonicMs();
    for (std::size_t i = 0; i < m_gateways.size(); ++i) {
      m_gateways[i]->tick(now);
      drain(*m_gateways[i], m_tftp[i], now);
    }
    // Due sends, in order of their time.
    std::stable_sort(m_queue.begin(), m_queue.end(),
                     [](const Scheduled& a, const Scheduled& b) { return a.at < b.at; });
    // After the sort the due sends form a prefix, erased in one go; replies with equal times keep
    // the order they were queued in.
    std::size_t due = 0;
    while (due < m_queue.size() && m_queue[due].at <= now) {
      sendNow(m_queue[due].fd, m_queue[due].bytes, m_queue[due].ip, m_queue[due].port);
      ++due;
    }
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(due));

    int64_t wake = now + 100;  // also bounds how late a dallying TFTP socket closes
    for (auto& gw : m_gateways) {
      int64_t d = gw->nextDeadline();
      if (d >= 0) wake = std::min(wake, d);
    }
    if (!m_queue.empty()) wake = std::min(wake, m_queue.front().at);

    std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
    // owner[k] is the gateway index behind fds[k], with SIZE_MAX for the shared setup socket. Both
    // lists are rebuilt each round because drain() opens and closes sockets.
    std::vector<std::size_t> owner{SIZE_MAX};
    for (std::size_t i = 0; i < m_tftp.size(); ++i) {
      if (m_tftp[i].fd < 0) continue;
      fds.push_back({m_tftp[i].fd, POLLIN, 0});
      owner.push_back(i);
    }
    // A deadline already past must not give a negative timeout, which poll() takes as waiting
    // without end.
    int timeout = static_cast<int>(std::max<int64_t>(0, wake - now));
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) {
      // Going back to the top tests *stop again after a signal.
      if (errno == EINTR) continue;
      std::perror("gatewayd: poll");
      return 1;
    }
    // poll() may have slept, so the gateways get a fresh time.
    now = monotonicMs();
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      ssize_t got = ::recvfrom(fds[k].fd, buf.data(), buf.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &flen);
      if (got < 0) continue;
      auto len = static_cast<std::size_t>(got);
      if (owner[k] == SIZE_MAX) {
        // Each gateway decides for itself whether the datagram is addressed to it.
        for (auto& gw : m_gateways) gw->onSetup(buf.data(), len, from.sin_addr.s_addr, now);
      } else {
        Gateway& gw = *m_gateways[owner[k]];
        if (from.sin_addr.s_addr != gw.tftpServerIp()) continue;  // not our server
        gw.onTftp(ntohs(from.sin_port), buf.data(), len, now);
      }
    }
  }
  return 0;
}
