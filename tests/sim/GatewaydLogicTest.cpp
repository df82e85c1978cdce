// The image check and the TFTP client's decisions, without sockets.
#include <gtest/gtest.h>

#include "sim/FirmwareImage.h"
#include "sim/TftpClient.h"

TEST(FirmwareImage, HeaderBytesAndEveryDefectMapToTheirStatus) {
  auto good = fwimage::build({0x0410, 2, 5, 40, fwimage::Defect::None});
  ASSERT_EQ(good.size(), 40u);
  // "VNFW", product 10 04, version 02 05, payload length 8, CRC, "NDX1", 12 reserved zeros.
  std::vector<uint8_t> head(good.begin(), good.begin() + 12);
  EXPECT_EQ(head, (std::vector<uint8_t>{'V', 'N', 'F', 'W', 0x10, 0x04, 0x02, 0x05, 8, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(good.begin() + 16, good.begin() + 32),
            (std::vector<uint8_t>{'N', 'D', 'X', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // CRC-32 check value of the standard test string.
  EXPECT_EQ(fwimage::crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);

  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    uint16_t status;
  } cases[] = {
      {"good", good, 0},
      {"empty", {}, 148},
      {"header cut short", fwimage::build({0x0410, 2, 5, 31, fwimage::Defect::None}), 148},
      {"bad magic", fwimage::build({0x0410, 2, 5, 1024, fwimage::Defect::Magic}), 148},
      {"no index", fwimage::build({0x0410, 2, 5, 1024, fwimage::Defect::NoIndex}), 149},
      {"product", fwimage::build({0x0410, 2, 5, 1024, fwimage::Defect::Product}), 150},
      {"length", fwimage::build({0x0410, 2, 5, 1024, fwimage::Defect::Length}), 135},
      {"checksum", fwimage::build({0x0410, 2, 5, 1024, fwimage::Defect::Checksum}), 151},
      {"too big", fwimage::build({0x0410, 2, 5, 5000, fwimage::Defect::None}), 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = fwimage::check(c.image, 0x0410, 4096);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.major, 2);
      EXPECT_EQ(r.minor, 5);
    }
  }
}

namespace {

std::vector<uint8_t> data(uint16_t block, std::size_t n) {
  std::vector<uint8_t> p{0, 3, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  p.resize(4 + n, 0xAB);
  return p;
}

}  // namespace

TEST(TftpClient, ReadRequestAcksRepeatsAndStrangers) {
  TftpClient c;
  auto out = c.start("fw/a.bin", 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].toRequestPort);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0, 1, 'f', 'w', '/', 'a', '.', 'b', 'i', 'n', 0,
                                                'o', 'c', 't', 'e', 't', 0}));
  auto d1 = data(1, 512);
  out = c.onDatagram(4000, d1.data(), d1.size(), 10);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0, 4, 0, 1}));
  EXPECT_EQ(c.transferPort(), 4000);

  // Block 1 again (our ACK was lost): acknowledged again, stored once.
  out = c.onDatagram(4000, d1.data(), d1.size(), 20);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0, 4, 0, 1}));
  // Another port: "Unknown transfer ID" back to that port, the transfer goes on. An ERROR
  // from a stranger gets no answer.
  out = c.onDatagram(4001, d1.data(), d1.size(), 20);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes[1], 5);
  EXPECT_EQ(out[0].bytes[3], 5);
  EXPECT_EQ(out[0].toPort, 4001);
  std::vector<uint8_t> strangerError{0, 5, 0, 5, 'x', 0};
  EXPECT_TRUE(c.onDatagram(4002, strangerError.data(), strangerError.size(), 20).empty());
  EXPECT_EQ(c.state(), TftpClient::State::Running);

  auto d2 = data(2, 0);
  out = c.onDatagram(4000, d2.data(), d2.size(), 30);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0, 4, 0, 2}));
  EXPECT_EQ(c.state(), TftpClient::State::Done);
  EXPECT_EQ(c.file().size(), 512u);
  // The last block repeated during the dally: acknowledged again.
  out = c.onDatagram(4000, d2.data(), d2.size(), 40);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0, 4, 0, 2}));
}

TEST(TftpClient, ResendsThenTimesOutAndHonoursServerErrors) {
  TftpClient::Settings s;
  s.timeoutMs = 100;
  s.retries = 2;
  TftpClient c(s);
  c.start("x", 0);
  EXPECT_TRUE(c.tick(99).empty());
  EXPECT_EQ(c.tick(100).size(), 1u);  // RRQ again
  EXPECT_EQ(c.tick(200).size(), 1u);
  EXPECT_TRUE(c.tick(300).empty());
  EXPECT_EQ(c.state(), TftpClient::State::Failed);
  EXPECT_EQ(c.failStatus(), 131);

  TftpClient e(s);
  e.start("x", 0);
  std::vector<uint8_t> err{0, 5, 0, 1, 'n', 'o', 0};
  e.onDatagram(5000, err.data(), err.size(), 1);
  EXPECT_EQ(e.failStatus(), 1);  // the server's "File not found" is reported as it is
  TftpClient f(s);
  f.start("x", 0);
  std::vector<uint8_t> odd{0, 5, 0, 42, 0};
  f.onDatagram(5000, odd.data(), odd.size(), 1);
  EXPECT_EQ(f.failStatus(), 139);

  // A DATA packet longer than 4 + 512 bytes breaks the protocol: refused with ERROR 4 and the
  // upgrade fails, instead of being stored as one oversized block.
  TftpClient h(s);
  h.start("x", 0);
  auto big = data(1, 513);
  auto refused = h.onDatagram(5000, big.data(), big.size(), 1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].bytes, (std::vector<uint8_t>{0,   5,   0,   4,   'I', 'l', 'l', 'e', 'g',
                                                    'a', 'l', ' ', 'T', 'F', 'T', 'P', ' ', 'o',
                                                    'p', 'e', 'r', 'a', 't', 'i', 'o', 'n', 0}));
  EXPECT_EQ(h.state(), TftpClient::State::Failed);
  EXPECT_EQ(h.failStatus(), 138);
  EXPECT_TRUE(h.file().empty());

  s.maxSize = 600;
  TftpClient g(s);
  g.start("x", 0);
  auto d1 = data(1, 512), d2 = data(2, 512);
  g.onDatagram(5000, d1.data(), d1.size(), 1);
  auto out = g.onDatagram(5000, d2.data(), d2.size(), 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes[1], 5);
  EXPECT_EQ(out[0].bytes[3], 3);  // "Disk full or allocation exceeded"
  EXPECT_EQ(g.failStatus(), 130);
}
