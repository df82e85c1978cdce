// A lossy relay between one TFTP client and a server, for the stress run: every datagram in
// either direction may be dropped, duplicated or held back (and so reordered).
//   udp_relay LISTEN_PORT SERVER_ADDR SERVER_PORT DROP DUP DELAY DELAY_MS SEED
// DROP, DUP and DELAY are probabilities in percent (fractions allowed). The client talks to
// LISTEN_PORT on 127.0.0.1 and sees every answer come from there; the relay talks to the server
// from a socket of its own and follows the server's data port after its first answer (its transfer
// ID). A request from a new client port starts a new upstream socket, as a new transfer would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Held {
  Clock::time_point due;
  int fd;
  sockaddr_in to;
  std::vector<unsigned char> bytes;
};

sockaddr_in addr(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr,
                 "usage: udp_relay LISTEN_PORT SERVER_ADDR SERVER_PORT DROP DUP DELAY DELAY_MS "
                 "SEED\n");
    return 2;
  }
  const sockaddr_in server = addr(argv[2], std::atoi(argv[3]));
  const double drop = std::atof(argv[4]), dup = std::atof(argv[5]), delay = std::atof(argv[6]);
  const int delayMs = std::atoi(argv[7]);
  std::mt19937 rng(static_cast<unsigned>(std::atoi(argv[8])));
  std::uniform_real_distribution<double> pct(0, 100);

  const int down = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in listen = addr("127.0.0.1", std::atoi(argv[1]));
  if (::bind(down, reinterpret_cast<sockaddr*>(&listen), sizeof listen) != 0) return 1;
  int up = -1;
  sockaddr_in client{}, serverPeer = server;
  std::vector<Held> held;

  auto forward = [&](int fd, const sockaddr_in& to, const unsigned char* d, ssize_t n) {
    if (pct(rng) < drop) return;
    const int copies = pct(rng) < dup ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (pct(rng) < delay) {
        held.push_back({Clock::now() + std::chrono::milliseconds(delayMs), fd, to,
                        std::vector<unsigned char>(d, d + n)});
      } else {
        ::sendto(fd, d, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
      }
    }
  };

  std::printf("ready\n");
  std::fflush(stdout);
  unsigned char buf[2048];
  for (;;) {
    int timeout = -1;
    const auto now = Clock::now();
    for (const Held& h : held) {
      const int ms = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(h.due - now).count());
      timeout = timeout < 0 ? std::max(ms, 0) : std::min(timeout, std::max(ms, 0));
    }
    pollfd fds[2] = {{down, POLLIN, 0}, {up, POLLIN, 0}};
    ::poll(fds, up >= 0 ? 2 : 1, timeout);
    for (auto it = held.begin(); it != held.end();) {
      if (it->due <= Clock::now()) {
        ::sendto(it->fd, it->bytes.data(), it->bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      const ssize_t n =
          ::recvfrom(down, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 0) continue;
      const bool request = n >= 2 && (buf[1] == 1 || buf[1] == 2);
      if (request && (from.sin_port != client.sin_port || up < 0)) {
        // A new client port: a new transfer, from a new upstream port, to the server's port 69.
        if (up >= 0) ::close(up);
        up = ::socket(AF_INET, SOCK_DGRAM, 0);
        client = from;
        serverPeer = server;
      }
      if (up >= 0) forward(up, request ? server : serverPeer, buf, n);
    }
    if (up >= 0 && (fds[1].revents & POLLIN)) {
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      const ssize_t n = ::recvfrom(up, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 0) continue;
      serverPeer = from;
      forward(down, client, buf, n);
    }
  }
}
