// The PC's TFTP engine driven through its fake-transport seam: requests, ACKs, stray
// datagrams, write readiness, ticks and sends that block or fail, in any order. Invariant:
// every DATA packet the engine hands to the transport carries exactly the file's bytes at its
// block's offset (block n: bytes (n-1)*512 up to 512 of them), and nothing exceeds 516 bytes.
//
// Input: [file size, 2 bytes] then steps of [kind][payload]; kind % 8 picks the step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "core/firmware/TftpEngine.h"
#include "fuzz/FuzzInput.h"
#include "link/Vornet_lib.h"
#include "platform/Ui.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string kPath = "/fw/image.bin";
constexpr std::uint16_t kPorts[2] = {0x3930, 0x1234};
constexpr std::uint32_t kGateway = 0x0100A8C0u, kStranger = 0x6300A8C0u;  // network order

// Message boxes answered OK without a record, so that memory stays flat over a long run.
class SilentUi : public plat::Ui {
 public:
  plat::Answer messageBox(const plat::MessageBoxRequest&) override { return plat::Answer::Ok; }
  std::optional<std::string> fileDialog(const plat::FileDialogRequest&) override { return {}; }
  void beginWaitCursor() override {}
  void restoreWaitCursor() override {}
  void endWaitCursor() override {}
};

// The file being served: MemoryFiles reads from it and CheckingTransport compares against it, so
// it must stay unchanged while an engine runs.
Bytes g_file;

[[noreturn]] void wrongBytes(const char* what, int block) {
  std::fprintf(stderr, "TFTP engine sent wrong bytes: %s (block %d)\n", what, block);
  std::abort();
}

class CheckingTransport : public TftpTransport {
 public:
  bool openDataSocket() override { return openWorks; }
  void closeDataSocket() override {}
  // The packet is checked before its outcome is drawn from the queue, so one that then blocks or
  // fails must carry the right bytes too.
  int send(const std::uint8_t* data, int len, std::uint16_t) override {
    if (len < 4 || len > TFTP_DATAGRAM_MAX) wrongBytes("length", -1);
    if (data[0] == 0 && data[1] == 3) {
      const int block = data[2] << 8 | data[3];
      // For block 0 this wraps to a huge value, which is why the next line tests the block number
      // as well. An offset equal to the file size is allowed: a 1024-byte file ends with an empty
      // block 3 at offset 1024, while block 2 of a 1000-byte file starts at 512 and must carry 488
      // bytes.
      const std::size_t offset = static_cast<std::size_t>(block - 1) * TFTP_BLOCK_SIZE;
      if (block == 0 || offset > g_file.size()) wrongBytes("block beyond the file", block);
      const std::size_t want = std::min<std::size_t>(TFTP_BLOCK_SIZE, g_file.size() - offset);
      if (static_cast<std::size_t>(len - 4) != want) wrongBytes("payload length", block);
      if (want > 0 && std::memcmp(data + 4, g_file.data() + offset, want) != 0)
        wrongBytes("payload content", block);
    }
    // An empty queue means the send succeeds in full; otherwise each send uses up one queued
    // result, and 0 or a negative value is passed on as it stands.
    if (results.empty()) return len;
    int r = results.front();
    results.pop_front();
    return r > 0 ? len : r;
  }
  // A stranger only ever hears an ERROR.
  void sendTo(TftpSocket, const std::uint8_t* data, int len, std::uint32_t,
              std::uint16_t) override {
    if (len < 4 || len > TFTP_DATAGRAM_MAX || data[0] != 0 || data[1] != 5)
      wrongBytes("refusal that is no ERROR", -1);
  }
  bool openWorks = true;
  std::deque<int> results;
};

class MemoryFiles : public TftpFiles {
 public:
  class File : public TftpFile {
   public:
    int read(std::uint8_t* buf, int max) override {
      std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(max), g_file.size() - m_pos);
      if (n > 0) std::memcpy(buf, g_file.data() + m_pos, n);
      m_pos += n;
      // End of file shows only after a short read, as with stdio: a 1024-byte file read in 512s
      // reports it on the third read, which returns 0.
      if (static_cast<int>(n) < max) m_eof = true;
      return static_cast<int>(n);
    }
    bool eof() const override { return m_eof; }

   private:
    std::size_t m_pos = 0;
    bool m_eof = false;
  };
  // Ignores openWorks, so a file can have a size and still fail to open.
  std::optional<std::uint64_t> size(const std::string& path) override {
    if (path != kPath) return std::nullopt;
    return g_file.size();
  }
  std::unique_ptr<TftpFile> open(const std::string& path) override {
    if (path != kPath || !openWorks) return nullptr;
    return std::make_unique<File>();
  }
  bool openWorks = true;
};

Bytes rrq(bool write) {
  Bytes d{0, static_cast<std::uint8_t>(write ? 2 : 1)};
  d.insert(d.end(), kPath.begin(), kPath.end());
  d.push_back(0);
  const char mode[] = "octet";
  // sizeof counts the terminating zero, which the request needs after its mode.
  d.insert(d.end(), mode, mode + sizeof mode);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SilentUi ui;
  plat::setUi(&ui);
  FuzzInput in(data, size);
  // Gives 0 to 12288 bytes, so empty files and exact multiples of the block size both occur.
  g_file.resize(in.u16() % (24 * TFTP_BLOCK_SIZE + 1));
  // i * 7 alone repeats every 256 bytes and would make all blocks alike; adding the block index
  // sets them apart: byte 0 is 0, byte 512 is 1.
  for (std::size_t i = 0; i < g_file.size(); ++i)
    g_file[i] = static_cast<std::uint8_t>(i * 7 + i / TFTP_BLOCK_SIZE);

  CheckingTransport transport;
  MemoryFiles files;
  TftpEngine engine(transport, files, nullptr, {});
  engine.setPath(kPath);
  engine.setGatewayAddress(kGateway);
  // This global outlives a single input; clearing it keeps one run from affecting the next.
  FW_Client_Ack = 0;
  using Socket = TftpEngine::Socket;
  for (int steps = 0; !in.empty() && steps < 400; ++steps) {
    std::uint8_t kind = in.u8();
    // The upper bits of kind are shared between steps: bit 3 picks the port, bit 4 the socket, and
    // bits 5-7 the sender. Kind 0xA1 is thus an arbitrary datagram from the stranger on the
    // request socket, and 0xE0 a write request from the gateway.
    const std::uint16_t port = kPorts[(kind >> 3) & 1];
    const Socket on = (kind >> 4) & 1 ? Socket::Data : Socket::Request;
    const std::uint32_t from = (kind >> 5) == 5 ? kStranger : kGateway;
    switch (kind % 8) {
      case 0: {
        Bytes d = rrq((kind >> 5) == 7);
        engine.datagram(Socket::Request, d.data(), static_cast<int>(d.size()), from, port);
        break;
      }
      case 1: {
        // Four bytes over the limit, so oversized datagrams reach the engine too.
        Bytes d = in.longChunk(TFTP_DATAGRAM_MAX + 4);
        engine.datagram(on, d.data(), static_cast<int>(d.size()), from, port);
        break;
      }
      case 2:
      case 3: {
        // Runs to 31 although the largest file needs 25 blocks, so ACKs for blocks never sent
        // occur as well.
        int block = in.u8() % 32;
        Bytes d{0, 4, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
        engine.datagram(Socket::Data, d.data(), 4, from, port);
        break;
      }
      case 4:
        engine.writable(on);
        break;
      case 5:
        engine.tick();
        break;
      case 6: {
        // The next send would block (0), fails (-1) or goes out.
        static const int kResults[4] = {0, -1, 1, 1};
        transport.results.push_back(kResults[(kind >> 3) & 3]);
        // Drops the oldest result to keep the queue bounded when few sends use it up.
        if (transport.results.size() > 16) transport.results.pop_front();
        break;
      }
      case 7:
        switch ((kind >> 3) & 3) {
          case 0:
            engine.receiveFailed(on, -1);
            break;
          case 1:
            engine.receiveFailed(on, -2);
            break;
          case 2:
            engine.asyncError(on);
            break;
          case 3:
            // Toggles, so a later step can let opening work again.
            files.openWorks = !files.openWorks;
            break;
        }
        break;
    }
  }
  engine.closeFile();
  plat::setUi(nullptr);
  return 0;
}
