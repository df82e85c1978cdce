// gatewayd's request handling: a sequence of setup datagrams (port 777), TFTP datagrams and
// ticks into one simulated gateway, with every reply checked for its header.
//
// Input: steps of [kind][payload]. Kind bits 0-1: 0 setup datagram, 1 TFTP datagram, 2 time
// passes, 3 setup datagram with the magic and broadcast address put in front; bits 2-7 pick
// the TFTP source port or the time step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInput.h"
#include "sim/Gateway.h"

namespace {

Configuration factory() {
  Configuration c{};
  const std::uint8_t lan[6] = {0x00, 0x16, 0x3E, 0x00, 0x00, 0x01};
  std::memcpy(c.protected_info.LAN_node_addr, lan, 6);
  return c;
}

std::vector<UserEntry> users() {
  std::vector<UserEntry> u;
  for (int i = 0; i < 40; ++i) {
    UserEntry e;
    e.ip = 0xC0A80064u + static_cast<std::uint32_t>(i);
    e.name = "host" + std::to_string(i);
    if (i == 3) e.nameLen = 200;  // a record that lies about its name
    u.push_back(e);
  }
  return u;
}

void checkReplies(Gateway& gw) {
  for (const Gateway::Outgoing& o : gw.takeSetupReplies()) {
    if (o.bytes.size() < setup::kHeaderSize || std::memcmp(o.bytes.data(), setup::kMagic, 4) != 0 ||
        (o.bytes[10] & 0x80) == 0 || o.bytes.size() > 1500)
      std::abort();
  }
  for (const TftpClient::Packet& p : gw.takeTftpPackets())
    if (p.bytes.size() < 2 || p.bytes.size() > 516) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GatewaySettings s;
  s.restartMs = 50;
  s.programMs = 50;
  s.tftp.timeoutMs = 100;
  std::int64_t now = 1000;
  Gateway gw(1, factory(), 1, 2, users(), {{true, 0xC0A80064u, 1024, 30000, 0x08080808u, 80, 5}}, s,
             now);
  FuzzInput in(data, size);
  const std::uint32_t pc = 0x0A00A8C0u;  // 192.168.0.10, network order
  for (int steps = 0; !in.empty() && steps < 64; ++steps) {
    std::uint8_t kind = in.u8();
    switch (kind & 3) {
      case 0:
      case 3: {
        std::vector<std::uint8_t> d = in.longChunk(1500);
        if ((kind & 3) == 3) {
          std::uint8_t head[10] = {0x7E, 0xFF, 0xE1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
          d.insert(d.begin(), head, head + 10);
        }
        // The datagram in a buffer of its own size, so a read past its end is caught.
        std::vector<std::uint8_t> exact(d);
        gw.onSetup(exact.data(), exact.size(), pc, now);
        break;
      }
      case 1: {
        std::vector<std::uint8_t> d = in.longChunk(600);
        std::uint16_t port =
            (kind >> 2) < 32 ? gw.tftpTransferPort() : static_cast<std::uint16_t>(kind);
        if (port == 0) port = 4000;
        gw.onTftp(port, d.data(), d.size(), now);
        break;
      }
      case 2:
        now += (kind >> 2) * 20;
        gw.tick(now);
        break;
    }
    checkReplies(gw);
  }
  return 0;
}
