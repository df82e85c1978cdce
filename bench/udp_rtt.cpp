// The bare UDP round trip of a lock-step exchange like TFTP's (516 bytes one way, 4 back), and a
// lock-step TFTP client that does nothing else per block, for bench/tftp to compare the servers'
// time per block with.
//   udp_rtt echo PORT              answers every datagram with its first 4 bytes, until killed
//   udp_rtt probe ADDR PORT COUNT  prints the median round trip in microseconds
//   udp_rtt fetch ADDR PORT NAME OUT [DELAY_MS]
//                                  fetches NAME (octet, no options) into OUT and prints
//                                  "BLOCKS MICROSECONDS": from the request to the last block;
//                                  each ACK is sent DELAY_MS (fractions allowed) after its block
//                                  came, asleep meanwhile, as a slower client would
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A read request, then an ACK for each block as it comes (to the port it came from); a block
// that does not come within a second is asked for again by repeating the last ACK, five times.
int fetch(int fd, const char* addr, const char* port, const char* name, const char* outPath,
          double delayMs) {
  const long delayNs = static_cast<long>(delayMs * 1e6);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
  inet_pton(AF_INET, addr, &to.sin_addr);
  std::string rrq("\0\1", 2);
  rrq += name;
  rrq += std::string("\0octet\0", 7);
  FILE* out = std::fopen(outPath, "wb");
  if (!out) return 1;
  const auto t0 = std::chrono::steady_clock::now();
  ::sendto(fd, rrq.data(), rrq.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  unsigned char ack[4] = {0, 4, 0, 0};
  unsigned char buf[600];
  std::uint16_t want = 1;
  long blocks = 0;
  sockaddr_in peer{};
  bool havePeer = false;
  for (int misses = 0; misses < 5;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) {
      ++misses;
      if (havePeer)
        ::sendto(fd, ack, 4, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
      else
        ::sendto(fd, rrq.data(), rrq.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      continue;
    }
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 4 || buf[1] != 3) {
      if (n >= 4 && buf[1] == 5) break;  // an ERROR
      continue;
    }
    const std::uint16_t block = static_cast<std::uint16_t>(buf[2] << 8 | buf[3]);
    if (!havePeer) {
      peer = from;
      havePeer = true;
    }
    if (block == want) {
      std::fwrite(buf + 4, 1, static_cast<size_t>(n - 4), out);
      ++blocks;
      ++want;
      misses = 0;
    }
    ack[2] = buf[2];
    ack[3] = buf[3];
    if (delayNs > 0) {
      timespec ts{delayNs / 1000000000L, delayNs % 1000000000L};
      ::nanosleep(&ts, nullptr);
    }
    ::sendto(fd, ack, 4, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    if (block == static_cast<std::uint16_t>(want - 1) && n < 516) {
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      std::fclose(out);
      std::printf("%ld %.0f\n", blocks, us);
      return 0;
    }
  }
  std::fclose(out);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (argc == 3 && std::string_view(argv[1]) == "echo") {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    unsigned char buf[600];
    for (;;) {
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n >= 4) ::sendto(fd, buf, 4, 0, reinterpret_cast<sockaddr*>(&from), fl);
    }
  }
  if ((argc == 6 || argc == 7) && std::string_view(argv[1]) == "fetch")
    return fetch(fd, argv[2], argv[3], argv[4], argv[5], argc == 7 ? std::atof(argv[6]) : 0);
  if (argc != 5 || std::string_view(argv[1]) != "probe") {
    std::fprintf(stderr,
                 "usage: udp_rtt echo PORT | udp_rtt probe ADDR PORT COUNT | udp_rtt fetch ADDR "
                 "PORT NAME OUT [DELAY_MS]\n");
    return 2;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[3])));
  inet_pton(AF_INET, argv[2], &to.sin_addr);
  const int count = std::atoi(argv[4]);
  std::vector<double> us;
  unsigned char block[516] = {0, 3};
  unsigned char buf[600];
  for (int i = 0; i < count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    ::sendto(fd, block, sizeof block, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;  // lost: not a sample
    if (::recv(fd, buf, sizeof buf, 0) < 0) continue;
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  if (us.empty()) return 1;
  std::sort(us.begin(), us.end());
  std::printf("%.1f\n", us[us.size() / 2]);
  return 0;
}
