// The state folder of gatewayd: the records it persists hold passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "sim/Gateway.h"

namespace fs = std::filesystem;

TEST(GatewaydState, RecordsAreReadableByTheirOwnerOnly) {
  const fs::path dir = fs::temp_directory_path() / ("vornet-gwstate-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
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
  fs::remove_all(dir);
}
