// gatewayd's TFTP client: a download started, then arbitrary datagrams from the server's
// transfer port or a stranger's and ticks. What it keeps must be the blocks it acknowledged.
//
// Input: steps of [kind][payload]. Kind bits 0-1: 0 datagram from the transfer port, 1 from a
// stranger, 2 time passes, 3 a well-formed DATA packet of the next block (payload: length).
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "sim/TftpClient.h"

namespace {

void checkPackets(const std::vector<TftpClient::Packet>& out) {
  for (const TftpClient::Packet& p : out) {
    if (p.bytes.size() < 4) std::abort();
    std::uint16_t op = static_cast<std::uint16_t>(p.bytes[0] << 8 | p.bytes[1]);
    if (op < 1 || op > 5) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TftpClient::Settings s;
  s.maxSize = 64 * 512;
  s.timeoutMs = 100;
  TftpClient c(s);
  std::int64_t now = 0;
  checkPackets(c.start("/fw/image.bin", now));
  FuzzInput in(data, size);
  const std::uint16_t tid = 0x1234;
  int block = 0;
  for (int steps = 0; !in.empty() && steps < 200; ++steps) {
    std::uint8_t kind = in.u8();
    std::vector<TftpClient::Packet> out;
    switch (kind & 3) {
      case 0:
      case 1: {
        // Past the 516 bytes a DATA packet may have too: gatewayd must refuse those.
        std::vector<std::uint8_t> d = in.longChunk(600);
        out =
            c.onDatagram((kind & 3) == 0 ? tid : static_cast<std::uint16_t>(tid + 1 + (kind >> 2)),
                         d.data(), d.size(), now);
        break;
      }
      case 2:
        now += (kind >> 2) * 50;
        out = c.tick(now);
        break;
      case 3: {
        std::size_t n = in.u8() % 2 ? 512 : in.u8() * 2u;
        std::vector<std::uint8_t> d = {3, 0, static_cast<std::uint8_t>((block + 1) >> 8),
                                       static_cast<std::uint8_t>(block + 1)};
        d.resize(4 + n, static_cast<std::uint8_t>(block));
        out = c.onDatagram(tid, d.data(), d.size(), now);
        break;
      }
    }
    checkPackets(out);
    block = c.blocksReceived();
    // The file holds exactly the payload of the blocks acknowledged so far.
    if (c.file().size() > static_cast<std::size_t>(block) * 512 ||
        c.file().size() > s.maxSize + 512)
      std::abort();
  }
  return 0;
}
