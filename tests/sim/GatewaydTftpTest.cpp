// gatewayd as the TFTP client of a firmware upgrade, against the Debian TFTP server
// (tftpd-hpa) running in the PC's namespace.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/sim/SimLan.h"

using namespace std::chrono_literals;

namespace {

const char kTftpd[] = "/usr/sbin/in.tftpd";

Bytes upgradeRequest(const std::string& path) {
  Bytes payload = hex("C0 A8 00 C8");  // the PC, 192.168.0.200
  payload.push_back(static_cast<uint8_t>(path.size()));
  payload.push_back(static_cast<uint8_t>(path.size() >> 8));
  payload.insert(payload.end(), path.begin(), path.end());
  return request(10, payload, hex("00 50 BA 00 00 01"));
}

// The status word, polled until it is non-zero or `limit` has passed; 0 if never.
int pollStatus(SimLan& net, std::chrono::milliseconds limit) {
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < limit) {
    auto rx = net.ask(request(11, {}, hex("00 50 BA 00 00 01")), 150ms, 1);
    if (!rx.empty() && rx[0].bytes.size() == 16 && (rx[0].bytes[12] | rx[0].bytes[13])) {
      return rx[0].bytes[12] | rx[0].bytes[13] << 8;
    }
  }
  return 0;
}

// The firmware version from discovery once it differs from 1.10; "" if it never does.
std::string pollNewVersion(SimLan& net, std::chrono::milliseconds limit) {
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < limit) {
    auto rx = net.ask(request(1), 150ms, 1);
    if (!rx.empty() && rx[0].bytes.size() == 98 && !(rx[0].bytes[96] == 1 && rx[0].bytes[97] == 10))
      return std::to_string(rx[0].bytes[96]) + "." + std::to_string(rx[0].bytes[97]);
  }
  return "";
}

}  // namespace

TEST(GatewaydTftp, DownloadsChecksAndProgramsImagesFromARealTftpServer) {
  SIM_LAN_OR_SKIP(net, 1);
  if (::access(kTftpd, X_OK) != 0)
    GTEST_SKIP() << kTftpd << " not installed (Debian package tftpd-hpa)";

  char dirTemplate[] = "/tmp/gatewayd-tftp-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  std::string dir = dirTemplate;
  ::chmod(dir.c_str(), 0755);  // the server reads as "nobody" inside its chroot

  struct Image {
    const char* file;
    const char* size;
    const char* version;
    const char* defect;
  } images[] = {
      {"empty.bin", "0", "2.00", nullptr},
      {"k1.bin", "1024", "2.05", nullptr},
      {"m1.bin", "1048576", "3.00", nullptr},
      {"product.bin", "1024", "2.00", "--bad-product"},
      {"checksum.bin", "1024", "2.00", "--bad-checksum"},
      {"ndx.bin", "1024", "2.00", "--no-ndx"},
  };
  for (const auto& im : images) {
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"),
                                  "--make-image",
                                  dir + "/" + im.file,
                                  "--version",
                                  im.version,
                                  "--size",
                                  im.size};
    if (im.defect) argv.push_back(im.defect);
    std::string out, err;
    ASSERT_EQ(net.lan().run("pc", argv, &out, 10s, &err), 0) << err;
    ::chmod((dir + "/" + im.file).c_str(), 0644);
  }
  ASSERT_EQ(std::filesystem::file_size(dir + "/m1.bin"), 1048576u);
  ASSERT_EQ(std::filesystem::file_size(dir + "/empty.bin"), 0u);

  pid_t tftpd = net.lan().spawn(
      "pc", {kTftpd, "--foreground", "--address", "192.168.0.200:69", "--secure", dir},
      dir + "/tftpd.log");
  ASSERT_GT(tftpd, 0);
  std::this_thread::sleep_for(300ms);

  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> gatewayArgs;
    std::string version;  // expected after programming; "" = a status instead
    int status;
    std::chrono::milliseconds atLeast;  // the transfer must take this long (a repaired loss)
  } cases[] = {
      {"1024-byte image", "k1.bin", {}, "2.5", 146, 0ms},
      {"1 MiB image", "m1.bin", {}, "3.0", 146, 0ms},
      {"lost ACK repaired by the server's retransmission",
       "k1.bin",
       {"--fault", "tftp-drop-ack=1"},
       "2.5",
       146,
       900ms},
      {"0-byte image", "empty.bin", {}, "", 148, 0ms},
      {"bad product id", "product.bin", {}, "", 150, 0ms},
      {"bad checksum", "checksum.bin", {}, "", 151, 0ms},
      {"no unpacker index", "ndx.bin", {}, "", 149, 0ms},
      {"file the server does not have", "nothere.bin", {}, "", 1, 0ms},
      {"gateway sends an ERROR packet", "m1.bin", {"--fault", "tftp-error=3"}, "", 139, 0ms},
      {"gateway stalls",
       "m1.bin",
       {"--fault", "tftp-stall=2", "--tftp-timeout-ms", "200", "--tftp-retries", "2"},
       "",
       131,
       500ms},
      {"image larger than the flash", "m1.bin", {"--max-image", "100000"}, "", 130, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--program-ms", "300"};
    args.insert(args.end(), c.gatewayArgs.begin(), c.gatewayArgs.end());
    pid_t gw = net.startGateway(1, args);

    auto t0 = std::chrono::steady_clock::now();
    net.send(upgradeRequest(c.file), VirtualLan::addressN("gw1"));
    auto rx = net.collect(300ms, 1);
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_EQ(toHex(rx[0].bytes), "7E FF E1 88 00 50 BA 00 00 01 8A 00");

    if (!c.version.empty()) {
      EXPECT_EQ(pollNewVersion(net, 20s), c.version);
      EXPECT_GE(std::chrono::steady_clock::now() - t0, c.atLeast);
    }
    EXPECT_EQ(pollStatus(net, 10s), c.status);
    if (c.version.empty()) {
      EXPECT_GE(std::chrono::steady_clock::now() - t0, c.atLeast);
    }
    net.lan().stop(gw);
    net.drain();
  }
  net.lan().stop(tftpd);
  std::filesystem::remove_all(dir);
}
