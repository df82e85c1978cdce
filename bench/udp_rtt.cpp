// The bare UDP round trip of a lock-step exchange like TFTP's (516 bytes one way, 4 back), for
// bench/tftp to compare the servers' time per block with.
//   udp_rtt echo PORT              answers every datagram with its first 4 bytes, until killed
//   udp_rtt probe ADDR PORT COUNT  prints the median round trip in microseconds
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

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
  if (argc != 5 || std::string_view(argv[1]) != "probe") {
    std::fprintf(stderr, "usage: udp_rtt echo PORT | udp_rtt probe ADDR PORT COUNT\n");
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
