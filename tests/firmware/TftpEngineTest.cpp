// The TFTP engine fed by hand: datagrams in, sends recorded by a fake transport, files in
// memory, message boxes answered by the scripted UI.
#include "core/firmware/TftpEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "link/Vornet_lib.h"
#include "tests/support/ScopedUi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Socket = TftpEngine::Socket;

constexpr std::uint16_t kPortA = 0x3930;  // network order, whatever it reads as
constexpr std::uint16_t kPortB = 0x1234;
constexpr std::uint32_t kGateway = 0x0100A8C0;   // 192.168.0.1, network order
constexpr std::uint32_t kStranger = 0x0200A8C0;  // 192.168.0.2
const std::string kPath = "/fw/image.bin";

struct Sent {
  Bytes bytes;
  std::uint16_t port;
};

class FakeTransport : public TftpTransport {
 public:
  bool openDataSocket() override {
    ++opens;
    open = openWorks;
    return openWorks;
  }
  void closeDataSocket() override {
    if (open) ++closes;
    open = false;
  }
  void sendTo(TftpSocket from, const std::uint8_t* data, int len, std::uint32_t addr,
              std::uint16_t port) override {
    refusals.push_back({from, Bytes(data, data + len), addr, port});
  }
  int send(const std::uint8_t* data, int len, std::uint16_t portNet) override {
    int r = len;
    if (!results.empty()) {
      r = results.front();
      results.pop_front();
    }
    attempts.push_back({Bytes(data, data + len), portNet});
    if (r > 0) sent.push_back({Bytes(data, data + len), portNet});
    return r;
  }
  bool openWorks = true;
  bool open = false;
  int opens = 0, closes = 0;
  std::deque<int> results;  // scripted results of the next sends; then "all sent"
  std::vector<Sent> attempts, sent;
  struct Refusal {
    TftpSocket from;
    Bytes bytes;
    std::uint32_t addr;
    std::uint16_t port;
  };
  std::vector<Refusal> refusals;
};

// Bytes in memory, read the way stdio reads a file: the end-of-file indicator is set by a read
// that hit the end.
class MemoryFiles : public TftpFiles {
 public:
  class File : public TftpFile {
   public:
    explicit File(const Bytes& b) : m_b(b) {}
    int read(std::uint8_t* buf, int max) override {
      std::size_t n = std::min<std::size_t>(max, m_b.size() - m_pos);
      std::copy_n(m_b.begin() + static_cast<long>(m_pos), n, buf);
      m_pos += n;
      if (static_cast<int>(n) < max) m_eof = true;
      return static_cast<int>(n);
    }
    bool eof() const override { return m_eof; }

   private:
    const Bytes& m_b;
    std::size_t m_pos = 0;
    bool m_eof = false;
  };
  std::optional<std::uint64_t> size(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second.size();
  }
  std::unique_ptr<TftpFile> open(const std::string& path) override {
    if (!openWorks) return nullptr;
    auto it = files.find(path);
    if (it == files.end()) return nullptr;
    return std::make_unique<File>(it->second);
  }
  std::map<std::string, Bytes> files;
  bool openWorks = true;
};

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
  return b;
}

Bytes request(std::uint8_t op, const std::string& name, const std::string& mode = "octet",
              std::uint8_t byte0 = 0) {
  Bytes d{byte0, op};
  d.insert(d.end(), name.begin(), name.end());
  d.push_back(0);
  d.insert(d.end(), mode.begin(), mode.end());
  d.push_back(0);
  return d;
}

Bytes ack(int block) {
  return {0, 4, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
}

Bytes dataHeader(int block) {
  return {0, 3, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
}

class TftpEngineTest : public ::testing::Test {
 protected:
  TftpEngineTest()
      : engine(transport, files, nullptr,
               TftpEngine::Hooks{[this] { ++stops; },
                                 [this] { ++gaveUp; },
                                 [this](int lo, std::int64_t hi) {
                                   range = {lo, hi};
                                 },
                                 [this] { ++steps; },
                                 {}}) {
    FW_Client_Ack = 0;
    engine.setPath(kPath);
    engine.setGatewayAddress(kGateway);
  }

  // From the gateway's port of the current transfer, unless said otherwise.
  void feed(Socket on, const Bytes& d) { feed(on, d, peer); }
  void feed(Socket on, const Bytes& d, std::uint16_t port, std::uint32_t from = kGateway) {
    engine.datagram(on, d.data(), static_cast<int>(d.size()), from, port);
  }
  // A read request from a new client port, as every new transfer of a real client is.
  void rrq(const Bytes& file) {
    files.files[kPath] = file;
    peer = ++lastPort;
    feed(Socket::Request, request(1, kPath));
  }
  std::vector<std::string> boxTexts() {
    std::vector<std::string> out;
    for (auto& b : ui->boxes()) out.push_back(b.caption + "|" + b.text);
    return out;
  }

  vtest::ScopedUi ui;
  FakeTransport transport;
  MemoryFiles files;
  TftpEngine engine;
  int stops = 0, gaveUp = 0, steps = 0;
  std::pair<int, std::int64_t> range{-1, -1};
  std::uint16_t peer = kPortA, lastPort = kPortA;
};

TEST_F(TftpEngineTest, ServesFilesInBlocksAndCompletesOnTheLastAck) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> blocks;  // data bytes of DATA 1, 2, ...
  } cases[] = {
      {0, {0}},
      {1, {1}},
      {511, {511}},
      {512, {512, 0}},
      {1024, {512, 512, 0}},
      {1300, {512, 512, 276}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));

    transport.sent.clear();
    steps = 0;
    engine.setStatus(0);
    const Bytes file = pattern(c.size);
    rrq(file);
    EXPECT_EQ(FW_Client_Ack, 1);
    EXPECT_EQ(engine.requestSeen(), 1);
    EXPECT_EQ(range, std::make_pair(0, static_cast<std::int64_t>(c.size / 512 + 2)));
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      ASSERT_EQ(transport.sent.size(), i + 1);
      const Sent& s = transport.sent.back();
      Bytes want = dataHeader(static_cast<int>(i + 1));
      want.insert(want.end(), file.begin() + static_cast<long>(i * 512),
                  file.begin() + static_cast<long>(i * 512 + c.blocks[i]));
      EXPECT_EQ(s.bytes, want) << "block " << i + 1;
      EXPECT_EQ(s.port, peer);
      EXPECT_TRUE(engine.awaiting());
      EXPECT_EQ(engine.status(), 0);
      feed(Socket::Data, ack(static_cast<int>(i + 1)));
    }
    EXPECT_EQ(transport.sent.size(), c.blocks.size());  // nothing after the last ACK
    EXPECT_EQ(engine.status(), 144);
    EXPECT_FALSE(transport.open);
    EXPECT_FALSE(engine.fileOpen());
    EXPECT_FALSE(engine.awaiting());
    EXPECT_EQ(steps, static_cast<int>(c.blocks.size()));
    EXPECT_TRUE(ui->boxes().empty());
    EXPECT_EQ(stops, 0);
  }
}

// Past 32 MiB the block count no longer fits 16 bits: the range carries the full count, so the
// bar shows the true fraction, and block numbers wrap from 65535 to 0 on the wire.
TEST_F(TftpEngineTest, FilesPastTheBlockNumberWrapKeepTheirRangeAndGoThrough) {
  const std::size_t size = 33u << 20;  // 67584 blocks and the empty last one
  const Bytes file = pattern(size);
  rrq(file);
  EXPECT_EQ(range, std::make_pair(0, std::int64_t{67586}));
  for (int b = 1; b <= 67585; ++b) {
    ASSERT_EQ(transport.sent.size(), static_cast<std::size_t>(b));
    const Bytes& d = transport.sent.back().bytes;
    ASSERT_EQ(d[2] * 256 + d[3], b & 0xFFFF);
    const std::size_t off = static_cast<std::size_t>(b - 1) * 512;
    ASSERT_TRUE(std::equal(d.begin() + 4, d.end(), file.begin() + static_cast<long>(off)));
    transport.sent.back().bytes.clear();  // keep memory small
    feed(Socket::Data, ack(b & 0xFFFF));
  }
  EXPECT_EQ(transport.sent.size(), 67585u);
  EXPECT_EQ(engine.status(), 144);
  EXPECT_EQ(steps, 67585);
}

TEST_F(TftpEngineTest, OpcodeIsByteOneAndTheModeIsIgnored) {
  const Bytes file{'a', '\n', 'b', '\r', '\n', 0};
  files.files[kPath] = file;
  feed(Socket::Request, request(1, kPath, "netascii", 0xFF));
  ASSERT_EQ(transport.sent.size(), 1u);
  Bytes want = dataHeader(1);
  want.insert(want.end(), file.begin(), file.end());
  EXPECT_EQ(transport.sent[0].bytes, want);  // byte for byte, no line-end translation
  // An ACK whose byte 0 is not zero still counts.
  feed(Socket::Data, Bytes{0x7F, 4, 0, 1});
  EXPECT_EQ(engine.status(), 144);
}

TEST_F(TftpEngineTest, RefusedRequests) {
  struct Case {
    const char* what;
    std::string name;
    bool fileExists, openWorks, socketWorks, write;
    std::string box;
  } cases[] = {
      {"other name", "/fw/other.bin", true, true, true, false,
       "File Error|Can not access /fw/other.bin"},
      {"name differs in case", "/fw/IMAGE.bin", true, true, true, false,
       "File Error|Can not access /fw/IMAGE.bin"},
      {"selected file gone", kPath, false, true, true, false,
       "File Error|Can not access /fw/image.bin"},
      {"write request, other name", "x", true, true, true, true, "File Error|Can not access x"},
      {"file does not open", kPath, true, false, true, false,
       "FILE I/O ERROR|/fw/image.bin can not be opened!"},
      {"no data socket", kPath, true, true, false, false,
       "FILE I/O ERROR|PRQ: Open Data socket error!"},
      {"no data socket, write", kPath, true, true, false, true,
       "FILE I/O ERROR|WRQ: Open Data socket error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui->clear();
    stops = 0;
    FW_Client_Ack = 0;
    engine.setRequestSeen(0);
    transport = FakeTransport{};
    transport.openWorks = c.socketWorks;
    files.files.clear();
    if (c.fileExists) files.files[kPath] = pattern(100);
    files.openWorks = c.openWorks;
    peer = ++lastPort;
    feed(Socket::Request, request(c.write ? 2 : 1, c.name));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{c.box});
    ASSERT_EQ(ui->boxes().size(), 1u);
    EXPECT_EQ(ui->boxes()[0].icon, plat::Icon::Stop);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(transport.attempts.empty());
    EXPECT_FALSE(transport.open);
    EXPECT_EQ(FW_Client_Ack, 1);  // the request was seen all the same
    EXPECT_EQ(engine.requestSeen(), 1);
  }
}

TEST_F(TftpEngineTest, DuplicateAndStaleAcksSendNothing) {
  rrq(pattern(2000));
  feed(Socket::Data, ack(1));
  ASSERT_EQ(transport.sent.size(), 2u);
  for (int b : {1, 0, 3, 0x0102}) feed(Socket::Data, ack(b));
  feed(Socket::Data, Bytes{0, 4, 0});  // too short to carry a block number
  EXPECT_EQ(transport.sent.size(), 2u);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(engine.blockCounter(), 3);
  feed(Socket::Data, ack(2));
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(Bytes(transport.sent[2].bytes.begin(), transport.sent[2].bytes.begin() + 4),
            dataHeader(3));
}

TEST_F(TftpEngineTest, UnacknowledgedBlockIsResentEveryTickUntilAnAck) {
  rrq(pattern(1024));
  engine.tick();
  ASSERT_EQ(transport.sent.size(), 2u);
  EXPECT_EQ(transport.sent[1].bytes, transport.sent[0].bytes);
  EXPECT_EQ(engine.retryCount(), 1);
  // The lost ACK's resend is answered: the next block follows, the count starts again.
  feed(Socket::Data, ack(1));
  EXPECT_EQ(engine.retryCount(), 0);
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(Bytes(transport.sent[2].bytes.begin(), transport.sent[2].bytes.begin() + 4),
            dataHeader(2));
  engine.tick();
  EXPECT_EQ(transport.sent.back().bytes, transport.sent[2].bytes);
  EXPECT_EQ(transport.sent.back().port, peer);
}

// RFC 1350's transfer identifiers: the gateway's address alone may ask, its request's port is
// the transfer's peer, and any other source is told "Unknown transfer ID" and changes nothing.
TEST_F(TftpEngineTest, OnlyTheGatewayAndTheTransfersPeerAreHeard) {
  const Bytes unknownTid{0,   5,   0,   5,   'U', 'n', 'k', 'n', 'o', 'w', 'n', ' ',
                         't', 'r', 'a', 'n', 's', 'f', 'e', 'r', ' ', 'I', 'D', 0};
  const Bytes file = pattern(1500);
  struct Case {
    const char* what;
    Socket on;
    Bytes packet;
    std::uint16_t port;  // 0: the transfer's peer port
    std::uint32_t from;
    bool refused;  // an ERROR 5 goes back to the source
  } cases[] = {
      {"request from a stranger", Socket::Request, request(1, kPath), kPortB, kStranger, true},
      {"write request from a stranger", Socket::Request, request(2, kPath), kPortB, kStranger,
       true},
      {"bad request from a stranger", Socket::Request, request(1, "/nope-1"), kPortB, kStranger,
       true},
      {"empty datagram from a stranger", Socket::Request, Bytes{}, kPortB, kStranger, true},
      {"error from a stranger", Socket::Request, Bytes{0, 5, 0, 1, 0}, kPortB, kStranger, false},
      {"ACK from another port", Socket::Data, ack(1), kPortB, kGateway, true},
      {"ACK from another host", Socket::Data, ack(1), 0, kStranger, true},
      {"DATA from another port", Socket::Data, Bytes{0, 3, 0, 1, 'x'}, kPortB, kGateway, true},
      {"empty datagram from another port", Socket::Data, Bytes{}, kPortB, kGateway, true},
      {"error from another port", Socket::Data, Bytes{0, 5, 0, 1, 0}, kPortB, kGateway, false},
      {"the same request again", Socket::Request, request(1, kPath), 0, kGateway, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui->clear();
    stops = 0;
    transport = FakeTransport{};
    rrq(file);
    FW_Client_Ack = 0;
    engine.setRequestSeen(0);
    feed(c.on, c.packet, c.port ? c.port : peer, c.from);
    if (c.refused) {
      ASSERT_EQ(transport.refusals.size(), 1u);
      EXPECT_EQ(transport.refusals[0].from, c.on);
      EXPECT_EQ(transport.refusals[0].bytes, unknownTid);
      EXPECT_EQ(transport.refusals[0].addr, c.from);
      EXPECT_EQ(transport.refusals[0].port, c.port ? c.port : peer);
    } else {
      EXPECT_TRUE(transport.refusals.empty());
    }
    // Nothing changed: no box, no Stop, the request flags untouched, block 1 still awaited.
    EXPECT_TRUE(ui->boxes().empty());
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(FW_Client_Ack, 0);
    EXPECT_EQ(engine.requestSeen(), 0);
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.opens, 1);
    EXPECT_TRUE(transport.open);
    EXPECT_EQ(engine.blockCounter(), 2);
    // The transfer goes on with its own peer, and its resends still go there.
    engine.tick();
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1].port, peer);
    feed(Socket::Data, ack(1));
    ASSERT_EQ(transport.sent.size(), 3u);
    EXPECT_EQ(Bytes(transport.sent[2].bytes.begin(), transport.sent[2].bytes.begin() + 4),
              dataHeader(2));
  }
}

TEST_F(TftpEngineTest, SilentGatewayGetsTheBlockSevenTimesThenRetryTimeout) {
  rrq(pattern(600));
  for (int i = 0; i < 6; ++i) engine.tick();
  EXPECT_EQ(transport.sent.size(), 7u);
  EXPECT_TRUE(ui->boxes().empty());
  engine.tick();
  EXPECT_EQ(transport.sent.size(), 7u);
  EXPECT_EQ(gaveUp, 1);
  EXPECT_EQ(stops, 0);  // no Stop: the dialog's give-up hook does what is needed
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "Send Data Retry Timeout");
  EXPECT_EQ(ui->boxes()[0].caption, "Retry Error");
  EXPECT_EQ(ui->boxes()[0].icon, plat::Icon::Exclamation);
  EXPECT_EQ(engine.retryCount(), 0);
}

TEST_F(TftpEngineTest, TickWithNothingAwaitedSendsNothing) {
  engine.tick();
  rrq(pattern(10));
  feed(Socket::Data, ack(1));
  for (int i = 0; i < 10; ++i) engine.tick();
  EXPECT_EQ(transport.sent.size(), 1u);
  EXPECT_TRUE(ui->boxes().empty());
}

TEST_F(TftpEngineTest, WouldBlockSendsWaitForTheWriteNotification) {
  transport.results = {0};  // the first block would block
  rrq(pattern(700));
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_EQ(engine.blockCounter(), 1);  // not advanced before it went out
  // It was sent on the data socket, so that socket's write notification is the one that comes.
  engine.writable(Socket::Request);
  EXPECT_TRUE(transport.sent.empty());
  engine.writable(Socket::Data);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(engine.blockCounter(), 2);
  engine.writable(Socket::Data);  // sent once only
  EXPECT_EQ(transport.sent.size(), 1u);

  transport.results = {0};  // block 2, from the data socket's handler
  feed(Socket::Data, ack(1));
  EXPECT_EQ(transport.sent.size(), 1u);
  engine.writable(Socket::Data);
  ASSERT_EQ(transport.sent.size(), 2u);
  EXPECT_EQ(Bytes(transport.sent[1].bytes.begin(), transport.sent[1].bytes.begin() + 4),
            dataHeader(2));
  feed(Socket::Data, ack(2));
  EXPECT_EQ(engine.status(), 144);
  EXPECT_TRUE(ui->boxes().empty());
}

// The bytes under each block number must be the file's bytes at that block's offset, whatever
// the gateway's repeated ACKs meet: a block that waits for the write notification, or one whose
// send failed, is not yet sent, so the previous block's ACK does not move the transfer on.
TEST_F(TftpEngineTest, RepeatedAckWhileABlockIsUnsentNeverShiftsTheContent) {
  struct Case {
    const char* what;
    int failAt;  // index of the send that does not go out
    int result;  // 0: would block, -2: failed
  } cases[] = {
      {"first block would block, ACK 0", 0, 0},
      {"first block failed, ACK 0", 0, -2},
      {"block 2 would block, repeated ACK 1", 1, 0},
      {"block 2 failed, repeated ACK 1", 1, -2},
  };
  const Bytes file = pattern(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui->clear();
    transport = FakeTransport{};
    for (int i = 0; i < c.failAt; ++i) transport.results.push_back(4);
    transport.results.push_back(c.result);
    rrq(file);
    if (c.failAt == 1) feed(Socket::Data, ack(1));
    feed(Socket::Data, ack(c.failAt));  // the gateway repeats its last ACK after a silence
    feed(Socket::Data, ack(c.failAt));
    // What finally goes out (write notification or the timer) is the waiting block, once built.
    engine.writable(Socket::Data);
    engine.tick();
    for (const Sent& s : transport.sent) {
      ASSERT_GE(s.bytes.size(), 4u);
      const int block = s.bytes[2] * 256 + s.bytes[3];
      ASSERT_GE(block, 1);
      const std::size_t off = static_cast<std::size_t>(block - 1) * 512;
      Bytes want = dataHeader(block);
      want.insert(want.end(), file.begin() + static_cast<long>(off),
                  file.begin() + static_cast<long>(std::min(off + 512, file.size())));
      EXPECT_EQ(s.bytes, want) << "block " << block;
    }
    ASSERT_FALSE(transport.sent.empty());
    EXPECT_EQ(transport.sent.back().bytes[3], c.failAt + 1);
  }
}

// A read transfer's server only hears ACKs: a DATA packet from the peer is not acknowledged,
// so nothing takes the buffer of a block that is waiting to go out (found by the fuzz target:
// an ACK that would block left its length behind, and the next block went out cut to it).
TEST_F(TftpEngineTest, DataDuringAReadTransferIsNotAcknowledged) {
  const Bytes file = pattern(9982);
  rrq(file);
  ASSERT_EQ(transport.attempts.size(), 1u);
  transport.results = {0};
  feed(Socket::Data, Bytes{0, 3, 0xCE, 0xB7});
  feed(Socket::Data, Bytes{0, 3, 0, 1, 'x', 'y'});
  EXPECT_EQ(transport.attempts.size(), 1u);  // no ACK tried
  EXPECT_EQ(steps, 0);
  EXPECT_TRUE(transport.open);

  transport.results = {0, -1};
  feed(Socket::Data, ack(1));     // block 2 would block
  engine.writable(Socket::Data);  // and then fails: reported, and never resent short
  engine.writable(Socket::Data);
  for (const Sent& s : transport.attempts) {
    ASSERT_GE(s.bytes.size(), 4u);
    const int block = s.bytes[2] * 256 + s.bytes[3];
    const std::size_t off = static_cast<std::size_t>(block - 1) * 512;
    Bytes want = dataHeader(block);
    want.insert(want.end(), file.begin() + static_cast<long>(off),
                file.begin() + static_cast<long>(off + 512));
    EXPECT_EQ(s.bytes, want) << "block " << block;
  }
  EXPECT_EQ(transport.attempts.size(), 3u);
  EXPECT_EQ(stops, 1);
}

TEST_F(TftpEngineTest, FailedSendsAreReportedAndStop) {
  struct Case {
    const char* what;
    int failAt;  // index of the send that fails
    bool waiting;
    std::string box;
    bool dataSocketClosed;
  } cases[] = {
      {"first block", 0, false, "Socket Error|Sending Command Error! nRet[-2] block_no[1]", false},
      {"first block, after would-block", 0, true,
       "Socket Error|Sending Command Error! nRet[-2] block_no[1]", false},
      {"later block", 1, false,
       "Socket Error|Sending Data Error! nRet = -2 block_no = 2 read_size=512!", true},
      {"later block, after would-block", 1, true,
       "Socket Error|Sending Data Error! nRet[-2] block_no[2]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui->clear();
    stops = 0;
    transport = FakeTransport{};
    for (int i = 0; i < c.failAt; ++i) transport.results.push_back(4);
    if (c.waiting) transport.results.push_back(0);
    transport.results.push_back(-2);
    rrq(pattern(2000));
    if (c.failAt == 1) feed(Socket::Data, ack(1));
    if (c.waiting) engine.writable(Socket::Data);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{c.box});
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(transport.open, !c.dataSocketClosed);
    // Stop leaves the retransmission alone: the block is still resent by the timer.
    EXPECT_TRUE(engine.awaiting());
  }
}

TEST_F(TftpEngineTest, ErrorPacketsCloseTheDataSocketWithoutStop) {
  for (Socket on : {Socket::Request, Socket::Data}) {
    SCOPED_TRACE(on == Socket::Request ? "request socket" : "data socket");
    ui->clear();
    transport = FakeTransport{};
    rrq(pattern(2000));
    ASSERT_TRUE(transport.open);
    feed(on, Bytes{0, 5, 0, 1, 'n', 'o', 0});
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Socket Error|TFTP error"});
    EXPECT_FALSE(transport.open);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(engine.fileOpen());  // left to the next request or the clean-up
  }
}

TEST_F(TftpEngineTest, WriteRequestIsAcknowledgedBlockByBlockAndNothingKept) {
  files.files[kPath] = pattern(10);
  feed(Socket::Request, request(2, kPath));
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0].bytes, (Bytes{0, 4, 0, 0}));
  EXPECT_EQ(range, std::make_pair(0, std::int64_t{2}));
  EXPECT_FALSE(engine.fileOpen());
  Bytes full = dataHeader(1);
  full.resize(516, 0xAA);
  feed(Socket::Data, full);
  EXPECT_TRUE(transport.open);
  feed(Socket::Data, Bytes{0, 3, 0x01, 0x07, 'x'});  // the number is copied, not checked
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(transport.sent[1].bytes, (Bytes{0, 4, 0, 1}));
  EXPECT_EQ(transport.sent[2].bytes, (Bytes{0, 4, 0x01, 0x07}));
  EXPECT_FALSE(transport.open);  // a short block ends the upload
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(files.files[kPath], pattern(10));
  EXPECT_FALSE(engine.awaiting());
  EXPECT_TRUE(ui->boxes().empty());
}

TEST_F(TftpEngineTest, ReceiveAndNotificationErrors) {
  struct Case {
    const char* what;
    std::function<void(TftpEngine&)> act;
    std::string box;
  } cases[] = {
      {"request socket receive", [](TftpEngine& e) { e.receiveFailed(Socket::Request, -2); },
       "Socket Error|Receving Command Error! block_no[2]"},
      {"data socket, empty datagram", [](TftpEngine& e) { e.receiveFailed(Socket::Data, -1); },
       "Socket Error|Receving Data Error! Return value=[-1]!"},
      {"data socket receive", [](TftpEngine& e) { e.receiveFailed(Socket::Data, -2); },
       "Socket Error|Receving Data Error! Return value=[-2]!"},
      {"request socket event", [](TftpEngine& e) { e.asyncError(Socket::Request); },
       "Socket Error|Async Event error!"},
      {"data socket event", [](TftpEngine& e) { e.asyncError(Socket::Data); },
       "Socket Error|Async Data error!"},
  };
  rrq(pattern(1000));  // block counter 2
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui->clear();
    stops = 0;
    c.act(engine);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{c.box});
    EXPECT_EQ(ui->boxes()[0].icon, plat::Icon::Stop);
    EXPECT_EQ(stops, 1);
  }
}

TEST_F(TftpEngineTest, NewRequestReplacesTheTransfer) {
  rrq(pattern(2000));
  feed(Socket::Data, ack(1));
  feed(Socket::Request, request(1, kPath), kPortB);
  EXPECT_EQ(transport.opens, 2);
  EXPECT_EQ(transport.closes, 1);
  ASSERT_EQ(transport.sent.size(), 3u);
  Bytes want = dataHeader(1);
  const Bytes file = pattern(2000);
  want.insert(want.end(), file.begin(), file.begin() + 512);
  EXPECT_EQ(transport.sent[2].bytes, want);
  EXPECT_EQ(transport.sent[2].port, kPortB);
}

// A request that fails its checks, from the gateway's address at another port while a transfer
// is under way (any host can put the gateway's address on a datagram): its sender gets the
// ERROR, and the transfer keeps its peer, its data socket and its block.
TEST_F(TftpEngineTest, BadRequestDuringATransferGetsItsErrorAndChangesNothing) {
  const Bytes fileNotFound{0,   5,   0,   1,   'F', 'i', 'l', 'e', ' ', 'n',
                           'o', 't', ' ', 'f', 'o', 'u', 'n', 'd', 0};
  const Bytes illegal{0,   5,   0,   4,   'I', 'l', 'l', 'e', 'g', 'a', 'l', ' ', 'T', 'F',
                      'T', 'P', ' ', 'o', 'p', 'e', 'r', 'a', 't', 'i', 'o', 'n', 0};
  Bytes noMode{0, 1};
  noMode.insert(noMode.end(), kPath.begin(), kPath.end());
  struct Case {
    const char* what;
    Bytes packet;
    Bytes error;
  } cases[] = {
      {"read request, other name", request(1, "/fw/other.bin"), fileNotFound},
      {"write request, other name", request(2, "/etc/passwd"), fileNotFound},
      {"read request, unknown mode", request(1, kPath, "binary"), illegal},
      {"read request, no mode", noMode, illegal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui->clear();
    stops = 0;
    transport = FakeTransport{};
    rrq(pattern(1500));
    feed(Socket::Data, ack(1));
    ASSERT_EQ(transport.sent.size(), 2u);
    feed(Socket::Request, c.packet, kPortB, kGateway);
    ASSERT_EQ(transport.refusals.size(), 1u);
    EXPECT_EQ(transport.refusals[0].from, Socket::Request);
    EXPECT_EQ(transport.refusals[0].bytes, c.error);
    EXPECT_EQ(transport.refusals[0].addr, kGateway);
    EXPECT_EQ(transport.refusals[0].port, kPortB);
    EXPECT_TRUE(ui->boxes().empty());
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(transport.opens, 1);
    EXPECT_EQ(transport.closes, 0);
    EXPECT_EQ(engine.peerPort(), peer);
    EXPECT_EQ(transport.sent.size(), 2u);  // nothing went to the requester's port
    // The real client's next ACK is answered with block 3 at its own port.
    feed(Socket::Data, ack(2));
    ASSERT_EQ(transport.sent.size(), 3u);
    EXPECT_EQ(Bytes(transport.sent[2].bytes.begin(), transport.sent[2].bytes.begin() + 4),
              dataHeader(3));
    EXPECT_EQ(transport.sent[2].port, peer);
    feed(Socket::Data, ack(3));
    EXPECT_EQ(engine.status(), 144);
  }
}

// Before any transfer a request for another file is refused on the wire too.
TEST_F(TftpEngineTest, RefusedFirstRequestAlsoGetsFileNotFound) {
  feed(Socket::Request, request(1, "/fw/other.bin"), kPortB);
  ASSERT_EQ(transport.refusals.size(), 1u);
  EXPECT_EQ(transport.refusals[0].bytes, (Bytes{0, 5, 0, 1, 'F', 'i', 'l', 'e', ' ', 'n', 'o', 't',
                                                ' ', 'f', 'o', 'u', 'n', 'd', 0}));
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"File Error|Can not access /fw/other.bin"});
  EXPECT_EQ(stops, 1);
  // The gateway's own request from that very port is then served.
  files.files[kPath] = pattern(10);
  feed(Socket::Request, request(1, kPath), kPortB);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0].port, kPortB);
}

TEST(FwStatusText, TableTexts) {
  struct Case {
    int code;
    std::optional<std::string> text;
  } cases[] = {
      {0, ""},
      {1, "File not found"},
      {8, "Invalid option"},
      {129, "Upgrading already"},
      {137, "UDP error: rcv tftp pkt"},
      {139, "TFTP error pkt"},
      {144, "File transfer completed"},
      {145, "Please wait 1 minute for saving new firmware"},
      {146, "Programming... Done"},
      {147, "Programming is processing"},
      {149, "Missing NDX structure of Unzipper"},
      {150, "Bad Product ID"},
      {151, "Error Checksum"},
      {9, std::nullopt},
      {140, std::nullopt},
      {152, std::nullopt},
      {255, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(fwStatusText(c.code), c.text);
  }
}

}  // namespace
