#pragma once

// The I/O around the simulated gateways: one UDP socket on port 777 shared by all of them
// (replies by limited broadcast), one TFTP socket per gateway while it downloads, reply
// faults applied on the way out, and a poll() loop that drives the gateways' clocks.

#include <csignal>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/Gateway.h"

class GatewayServer {
 public:
  GatewayServer(std::vector<std::unique_ptr<Gateway>> gateways, uint16_t port, uint32_t seed,
                bool verbose);
  ~GatewayServer();

  // Binds 0.0.0.0:port with SO_BROADCAST; false with a reason on failure.
  bool open(std::string* error);
  // Serves until *stop becomes non-zero. Returns the exit status.
  int run(volatile std::sig_atomic_t* stop);

 private:
  struct Scheduled {
    int64_t at;
    int fd;
    std::vector<uint8_t> bytes;
    uint32_t ip;  // network order
    uint16_t port;
  };
  struct TftpSocket {
    int fd = -1;
    int session = 0;
  };

  void drain(Gateway& gw, TftpSocket& ts, int64_t now);
  void sendNow(int fd, const std::vector<uint8_t>& bytes, uint32_t ip, uint16_t port);
  void log(const Gateway& gw, const std::string& what) const;

  std::vector<std::unique_ptr<Gateway>> m_gateways;
  std::vector<TftpSocket> m_tftp;
  std::vector<Scheduled> m_queue;
  uint16_t m_port;
  int m_fd = -1;
  std::mt19937 m_rng;
  bool m_verbose;
};

int64_t monotonicMs();
