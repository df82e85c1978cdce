// The state folder of gatewayd: the records it persists hold passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/Gateway.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

TEST(GatewaydState, RecordsAreReadableByTheirOwnerOnly) {
  TempDir tmp("vornet-gwstate");
  const fs::path dir = tmp.path();
  const mode_t oldMask = ::umask(022);

  Configuration factory{};
  const uint8_t mac[6] = {0x00, 0x16, 0x3E, 0x00, 0x00, 0x01};
  std::memcpy(factory.protected_info.LAN_node_addr, mac, 6);
  GatewaySettings s;
  s.stateDir = dir.string();
  Gateway gw(1, factory, 1, 2, {}, {}, s, 0);
  // CMD_SET_CONFIG addressed to the gateway, with a record whose password is "secret".
  const uint8_t header[12] = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x16, 0x3E, 0x00, 0x00, 0x01, 3, 0};
  Configuration cfg = factory;
  std::memcpy(cfg.sys.user_password, "secret", 6);
  // Sized once: growing the header vector by insert() trips GCC 12's -Warray-bounds.
  std::vector<uint8_t> req(sizeof header + sizeof cfg);
  std::memcpy(req.data(), header, sizeof header);
  std::memcpy(req.data() + sizeof header, &cfg, sizeof cfg);
  gw.onSetup(req.data(), req.size(), 0x0A00A8C0u, 0);
  ::umask(oldMask);

  for (const char* name : {"gw1.cfg", "gw1.fw"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(fs::file_size(dir / "gw1.cfg"), sizeof(Configuration));
}

namespace {

struct StateDir {
  TempDir tmp{"vornet-gwstate2"};
  fs::path dir = tmp.path();
};

Gateway gatewayIn(const fs::path& dir) {
  Configuration factory{};
  const uint8_t mac[6] = {0x00, 0x16, 0x3E, 0x00, 0x00, 0x01};
  std::memcpy(factory.protected_info.LAN_node_addr, mac, 6);
  std::memcpy(factory.sys.device_alias, "FACTORY", 7);
  GatewaySettings s;
  s.stateDir = dir.string();
  return Gateway(1, factory, 1, 2, {}, {}, s, 0);
}

struct Loaded {
  bool ok = false;
  std::string why;
};

// loadState of a gateway in `dir`, on a thread of its own: nothing when it has not returned
// within `limit` (a load blocked on a FIFO or reading a device is then left behind, and the
// test fails instead of hanging).
std::optional<Loaded> loadStateWithin(const fs::path& dir, std::chrono::seconds limit) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Loaded> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, dir] {
    Gateway gw = gatewayIn(dir);
    Loaded r;
    r.ok = gw.loadState(&r.why);
    std::lock_guard lock(shared->m);
    shared->result = r;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->m);
  shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); });
  return shared->result;
}

}  // namespace

// Only a regular file of exactly one record is loaded: a link (to /dev/zero, which would be
// read for ever), a FIFO (whose open would hang) or a file of another size is refused at once,
// with the reason.
TEST(GatewaydState, OnlyARegularRecordFileIsLoaded) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    const char* reason;
  } cases[] = {
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to a record",
       [](const fs::path& p) {
         std::ofstream(p.string() + ".real", std::ios::binary) << std::string(508, 'A');
         fs::create_symlink(p.string() + ".real", p);
       },
       "not a regular file"},
      {"2 MB file",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(2 << 20, 'A'); },
       "larger than 508 bytes"},
      {"short file",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(100, 'A'); },
       "not a 508-byte record (100 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StateDir d;
    c.plant(d.dir / "gw1.cfg");
    const std::optional<Loaded> r = loadStateWithin(d.dir, std::chrono::seconds(20));
    ASSERT_TRUE(r.has_value()) << "the load did not return";
    EXPECT_FALSE(r->ok);
    EXPECT_NE(r->why.find((d.dir / "gw1.cfg").string() + ": " + c.reason), std::string::npos)
        << r->why;
  }
  StateDir d;
  std::ofstream(d.dir / "gw1.cfg", std::ios::binary) << std::string(508, 'B');
  Gateway gw = gatewayIn(d.dir);
  std::string why;
  EXPECT_TRUE(gw.loadState(&why)) << why;
  EXPECT_EQ(gw.config().sys.device_alias[0], 'B');
}

// A link planted under a temporary name beside the record neither receives the record nor
// stops it being saved.
TEST(GatewaydState, APlantedTemporaryLinkDoesNotStopTheSave) {
  StateDir d;
  const fs::path target = d.dir / "elsewhere";
  std::ofstream(target) << "untouched";
  for (const char* name : {"gw1.cfg.tmp", "gw1.fw.tmp"}) fs::create_symlink(target, d.dir / name);
  Gateway gw = gatewayIn(d.dir);
  const uint8_t header[12] = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x16, 0x3E, 0x00, 0x00, 0x01, 3, 0};
  Configuration cfg = gw.config();
  std::memcpy(cfg.sys.device_alias, "SAVED", 5);
  std::vector<uint8_t> req(sizeof header + sizeof cfg);
  std::memcpy(req.data(), header, sizeof header);
  std::memcpy(req.data() + sizeof header, &cfg, sizeof cfg);
  gw.onSetup(req.data(), req.size(), 0x0A00A8C0u, 0);
  std::ifstream f(d.dir / "gw1.cfg", std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(saved.size(), 508u);
  EXPECT_EQ(saved.substr(32, 5), "SAVED");
  std::ifstream t(target);
  std::string text((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "untouched");
}
