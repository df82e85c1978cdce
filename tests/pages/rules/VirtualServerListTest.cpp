/*
 * Exercises the virtual server table from adding entries to storing them in the record. Requests
 * are made by port or by application name and go through add, which checks for room, then the
 * local server address, then the ports, and refuses at the first failure. Load fills the list from
 * the used slots of a record; writeBack stores the list with the DMZ setting and empties it. The
 * tests compare entries both as short triples and as raw bytes, because the entry layout is the
 * record's own.
 */
#include <gtest/gtest.h>

#include "core/pages/VirtualServerList.h"
#include "tests/support/Bytes.h"

using namespace rules;
using vtest::bytesOf;
using vtest::ip;

namespace {

constexpr std::uint32_t kLan = ip(192, 168, 0, 1);
constexpr std::uint32_t kServer = ip(192, 168, 0, 10);

// Ports are passed as text because parsing is part of what add does: an empty string and "65536"
// are both refused there. The last port is filled in even when range is false, so a test can show
// that it is ignored.
VirtualServerList::AddRequest byPort(std::string first, int type = kVsTcp, bool range = false,
                                     std::string last = "") {
  VirtualServerList::AddRequest r;
  r.localServer = kServer;
  r.byPort = true;
  r.range = range;
  r.firstPort = std::move(first);
  r.lastPort = std::move(last);
  r.type = type;
  return r;
}

// Finds the application's index by its exact name in vsAppTable. A name that is not in the table
// leaves appIndex at its default.
VirtualServerList::AddRequest byName(const std::string& name) {
  VirtualServerList::AddRequest r;
  r.localServer = kServer;
  for (std::size_t i = 0; i < vsAppTable.size(); ++i) {
    if (name == vsAppTable[i].name) r.appIndex = static_cast<int>(i);
  }
  return r;
}

// (first port, count, type) of every entry, for compact comparisons.
std::vector<std::array<int, 3>> summary(const VirtualServerList& l) {
  std::vector<std::array<int, 3>> out;
  for (const auto& e : l.entries()) {
    out.push_back({getU16(e.port_virtual), getU16(e.portnum), getU16(e.type)});
  }
  return out;
}

// Each case adds to a new, empty list. For the reversed range, 2400 down to 2300, the ends are
// swapped and the count includes both: 2400 - 2300 + 1 = 101, stored from port 2300.
TEST(VirtualServerList, AddByPortCases) {
  struct Case {
    const char* what;
    VirtualServerList::AddRequest req;
    const char* refusal;  // nullptr: accepted
    // Compared only when the request is accepted; refused cases leave it empty.
    std::array<int, 3> entry;
  };
  const Case cases[] = {
      {"range high to low", byPort("2400", kVsTcp, true, "2300"), nullptr, {2300, 101, 0}},
      {"single udp", byPort("53", kVsUdp), nullptr, {53, 1, 1}},
      {"range ignores last with single", byPort("21", kVsTcp, false, "99999"), nullptr, {21, 1, 0}},
      {"port 65535", byPort("65535"), nullptr, {65535, 1, 0}},
      {"port 0", byPort("0"), "Invalid port number", {}},
      {"port 65536", byPort("65536"), "Invalid port number", {}},
      {"empty port", byPort(""), "Invalid port number", {}},
      {"last port 0", byPort("10", kVsTcp, true, "0"), "Invalid port number end", {}},
      {"last port 65536", byPort("10", kVsTcp, true, "65536"), "Invalid port number end", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualServerList list;
    auto out = list.add(c.req, kLan);
    if (c.refusal) {
      ASSERT_TRUE(out.refusal);
      EXPECT_EQ(out.refusal->text, c.refusal);
      EXPECT_EQ(out.refusal->caption, "Virtual server");
      EXPECT_EQ(out.refusal->icon, plat::Icon::Exclamation);
      // A refused request leaves the list as it was and does not ask for the port fields to be
      // cleared; an accepted one does ask for it.
      EXPECT_EQ(list.size(), 0u);
      EXPECT_FALSE(out.clearPorts);
    } else {
      ASSERT_FALSE(out.refusal) << out.refusal->text;
      EXPECT_TRUE(out.clearPorts);
      ASSERT_EQ(summary(list), (std::vector<std::array<int, 3>>{c.entry}));
    }
  }
}

// Pins the 12-byte entry: the first port, the count and the first port again, each low byte first,
// then the server address in network order and the type low byte first.
TEST(VirtualServerList, RangeEntryBytesAndRow) {
  VirtualServerList list;
  ASSERT_FALSE(list.add(byPort("2400", kVsTcp, true, "2300"), kLan).refusal);
  const VirtualServerEntry& e = list.entries().at(0);
  // 2300 = 0x08FC, 101 = 0x65, server 192.168.0.10, TCP.
  EXPECT_EQ(bytesOf(&e, sizeof e), (std::vector<std::uint8_t>{0xFC, 0x08, 0x65, 0x00, 0xFC, 0x08,
                                                              0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00}));
  const auto row = VirtualServerList::rowText(e);
  EXPECT_EQ(row[0], "2300  - 2400");
  EXPECT_EQ(row[1], "192.168.0.10");
  EXPECT_EQ(row[2], "TCP");
}

// The first port is padded to five columns and followed by three blanks or by " - " and the last
// port. The last port is first + count - 1, so 22555 with a count of 11 ends at 22565.
TEST(VirtualServerList, RowTexts) {
  struct Case {
    int first, count, type;
    const char* port;
    const char* type_text;
  };
  const Case cases[] = {
      {21, 1, 0, "21      ", "TCP"},
      {22555, 1, 1, "22555   ", "UDP"},
      {22555, 11, 0, "22555 - 22565", "TCP"},
      {7, 2, 2, "7     - 8", "UDP"},  // any non-zero type reads UDP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    auto e =
        VirtualServerList::makeEntry(static_cast<std::uint16_t>(c.first),
                                     static_cast<std::uint16_t>(c.count), c.type, ip(10, 0, 0, 7));
    const auto row = VirtualServerList::rowText(e);
    EXPECT_EQ(row[0], c.port);
    EXPECT_EQ(row[1], "10.0.0.7");
    EXPECT_EQ(row[2], c.type_text);
  }
}

TEST(VirtualServerList, OccupiedComparesFirstPortAndType) {
  VirtualServerList list;
  ASSERT_FALSE(list.add(byPort("80"), kLan).refusal);
  // This range covers port 80, which is already in the list, yet it is accepted because its first
  // port is 70.
  ASSERT_FALSE(list.add(byPort("70", kVsTcp, true, "90"), kLan).refusal);

  auto tcp80 = list.add(byPort("80"), kLan);
  ASSERT_TRUE(tcp80.refusal);
  EXPECT_EQ(tcp80.refusal->text, "Port is occupied.");
  EXPECT_EQ(tcp80.refusal->caption, "Virtual server");
  EXPECT_EQ(tcp80.refusal->icon, plat::Icon::Exclamation);
  EXPECT_FALSE(tcp80.clearPorts);

  // The same port with the other type is a separate entry, so nothing is occupied.
  EXPECT_FALSE(list.add(byPort("80", kVsUdp), kLan).refusal);
  // Inside 70-90 but a different first port: not detected.
  EXPECT_FALSE(list.add(byPort("75"), kLan).refusal);
  EXPECT_EQ(list.size(), 4u);
}

// One application can stand for several entries, which are checked and added one after the other.
// SMTP brings ports 25 and 113: with TCP 113 taken, 25 goes in, 113 is refused, and the entry
// already added stays, so added is 1 despite the refusal.
TEST(VirtualServerList, ByName) {
  struct Case {
    const char* what;
    std::vector<VirtualServerList::AddRequest> before;
    const char* app;
    const char* refusal;
    std::size_t added;
  };
  const Case cases[] = {
      {"FTP against TCP 21", {byPort("21")}, "FTP", "Port is occupied.", 0},
      {"FTP against UDP 21", {byPort("21", kVsUdp)}, "FTP", nullptr, 1},
      {"SMTP against TCP 113", {byPort("113")}, "SMTP", "Port is occupied.", 1},
      {"AOE whole", {}, "AOE (DirectX6.0)", nullptr, 3},
      {"PCAnyWhere whole", {}, "PCAnyWhere", nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualServerList list;
    for (const auto& r : c.before) ASSERT_FALSE(list.add(r, kLan).refusal);
    auto out = list.add(byName(c.app), kLan);
    EXPECT_EQ(out.added, c.added);
    EXPECT_EQ(list.size(), c.before.size() + c.added);
    // Adding by name never asks for the port fields to be cleared in these cases, whether it
    // succeeds or not.
    EXPECT_FALSE(out.clearPorts);
    if (c.refusal) {
      ASSERT_TRUE(out.refusal);
      EXPECT_EQ(out.refusal->text, c.refusal);
    } else {
      EXPECT_FALSE(out.refusal);
    }
  }

  VirtualServerList list;
  // The third entry repeats ports 2300 to 2400 but as UDP, so it does not collide with the first
  // one of the same application.
  ASSERT_FALSE(list.add(byName("AOE (DirectX6.0)"), kLan).refusal);
  EXPECT_EQ(summary(list),
            (std::vector<std::array<int, 3>>{{2300, 101, 0}, {47624, 1, 0}, {2300, 101, 1}}));
  // Appended behind the three AOE entries, so its ports are found at indexes 3 and 4.
  ASSERT_FALSE(list.add(byName("SMTP"), kLan).refusal);
  EXPECT_EQ(summary(list)[3], (std::array<int, 3>{25, 1, 0}));
  EXPECT_EQ(summary(list)[4], (std::array<int, 3>{113, 1, 0}));
}

TEST(VirtualServerList, TableFullComesFirstAndAppsAreRefusedWhole) {
  VirtualServerList list;
  // Nine different first ports of one type, so none of these requests can be refused as occupied.
  for (int p = 1; p <= 9; ++p) ASSERT_FALSE(list.add(byPort(std::to_string(p)), kLan).refusal);

  // Nine entries: AOE's three still fit.
  VirtualServerList nine = list;
  // Works on the copy, 9 + 3 = 12 entries, which is exactly the capacity; the original list stays
  // at nine for the steps below.
  EXPECT_FALSE(nine.add(byName("AOE (DirectX6.0)"), kLan).refusal);
  EXPECT_EQ(nine.size(), 12u);

  // Ten entries: PCAnyWhere's four do not; nothing of it is added, and no address check runs.
  ASSERT_FALSE(list.add(byPort("10"), kLan).refusal);
  auto app = byName("PCAnyWhere");
  // Address 0 would fail the local server check, so getting "Table Full" proves that the room
  // check comes first. It counts the whole application: 10 + 4 is more than 12.
  app.localServer = 0;
  auto out = list.add(app, kLan);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->text, "Table Full");
  EXPECT_EQ(out.refusal->caption, "Overflow");
  EXPECT_EQ(out.refusal->icon, plat::Icon::Stop);
  // Unlike an occupied port, which may leave part of an application in the list, a lack of room
  // adds nothing.
  EXPECT_EQ(out.added, 0u);
  EXPECT_EQ(list.size(), 10u);

  // Fills the last two places, so that from here even a single entry has no room.
  ASSERT_FALSE(list.add(byPort("11"), kLan).refusal);
  ASSERT_FALSE(list.add(byPort("12"), kLan).refusal);
  auto bad = byPort("13");
  bad.localServer = ip(192, 168, 0, 0);  // would be "Bad IP address of local server"
  out = list.add(bad, kLan);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->text, "Table Full");
  EXPECT_EQ(list.size(), 12u);
}

TEST(VirtualServerList, LocalServerChecks) {
  struct Case {
    std::uint32_t server;
    std::uint32_t lan;
    // Null when the address is acceptable; the request then gets as far as its bad port.
    const char* text;
    const char* caption;
    plat::Icon icon;
  };
  const char* kNet =
      "The IP address you set is NOT belonged to the same network as your computer is using";
  const Case cases[] = {
      {ip(192, 168, 1, 5), kLan, kNet, "Network Problem", plat::Icon::Stop},
      {ip(192, 168, 0, 0), kLan, "Bad IP address of local server", "Virtual server",
       plat::Icon::Exclamation},
      {ip(192, 168, 0, 255), kLan, "Bad IP address of local server", "Virtual server",
       plat::Icon::Exclamation},
      {ip(10, 1, 2, 3), ip(10, 0, 0, 1), nullptr, nullptr, plat::Icon::None},  // class A LAN
      {ip(10, 1, 2, 3), kLan, kNet, "Network Problem", plat::Icon::Stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    VirtualServerList list;
    // Port 0 is never valid, so every case ends in a refusal and its text tells which of the two
    // checks was reached.
    auto req = byPort("0");  // the address is checked before the port
    req.localServer = c.server;
    auto out = list.add(req, c.lan);
    ASSERT_TRUE(out.refusal);
    if (!c.text) {
      EXPECT_EQ(out.refusal->text, "Invalid port number");
      continue;
    }
    EXPECT_EQ(out.refusal->text, c.text);
    EXPECT_EQ(out.refusal->caption, c.caption);
    EXPECT_EQ(out.refusal->icon, c.icon);
    EXPECT_EQ(out.refusal->focusId, kVsLocalServerId);
  }
}

TEST(VirtualServerList, LoadSkipsUnusedSlotsAndKeepsOrder) {
  Configuration cfg = vtest::patternedRecord();
  // Only the first port is zeroed, which is what marks a slot as unused. The remaining bytes keep
  // their pattern, so the 12-byte comparisons below also show that entries are copied unchanged.
  for (auto& s : cfg.VirtualServers) setU16(s.port_virtual, 0);
  setU16(cfg.VirtualServers[2].port_virtual, 25);
  setU16(cfg.VirtualServers[7].port_virtual, 80);
  setU16(cfg.VirtualServers[11].port_virtual, 443);
  VirtualServerList list;
  list.load(cfg);
  // Slots 2, 7 and 11, the last one, close up to indexes 0, 1 and 2.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(bytesOf(&list.entries()[0], 12), bytesOf(&cfg.VirtualServers[2], 12));
  EXPECT_EQ(bytesOf(&list.entries()[1], 12), bytesOf(&cfg.VirtualServers[7], 12));
  EXPECT_EQ(bytesOf(&list.entries()[2], 12), bytesOf(&cfg.VirtualServers[11], 12));
  list.load(cfg);  // loading again starts from empty
  EXPECT_EQ(list.size(), 3u);
}

TEST(VirtualServerList, WriteBackZeroesOnlyPortVirtualOfUnusedSlots) {
  const Configuration before = vtest::patternedRecord();
  Configuration cfg = before;
  VirtualServerList list;
  ASSERT_FALSE(list.add(byPort("21"), kLan).refusal);
  ASSERT_FALSE(list.add(byPort("2400", kVsUdp, true, "2300"), kLan).refusal);
  ASSERT_FALSE(list.add(byPort("80"), kLan).refusal);
  // Drops port 21, so 2300 moves to the front, 80 follows and 8080 is then appended. Index 5 is
  // past the two entries left, and remove reports that with false.
  ASSERT_TRUE(list.remove(0));
  EXPECT_FALSE(list.remove(5));
  ASSERT_FALSE(list.add(byPort("8080"), kLan).refusal);
  list.writeBack(cfg, true, ip(192, 168, 0, 99));
  // Writing back also empties the list, so it has to be loaded again before further use.
  EXPECT_EQ(list.size(), 0u);

  auto* b = reinterpret_cast<const std::uint8_t*>(&cfg);
  auto* o = reinterpret_cast<const std::uint8_t*>(&before);
  // The table starts at offset 296 and each slot takes 12 bytes. The third entry is 8080 = 0x1F90,
  // stored low byte first as 90 1F.
  EXPECT_EQ(bytesOf(b + 296, 36),
            (std::vector<std::uint8_t>{
                0xFC, 0x08, 0x65, 0x00, 0xFC, 0x08, 0xC0, 0xA8, 0x00, 0x0A, 0x01, 0x00,  // UDP
                0x50, 0x00, 0x01, 0x00, 0x50, 0x00, 0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00,  // 80
                0x90, 0x1F, 0x01, 0x00, 0x90, 0x1F, 0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00}));
  for (std::size_t slot = 3; slot < 12; ++slot) {
    SCOPED_TRACE(slot);
    const std::size_t at = 296 + 12 * slot;
    // A zero port alone marks the slot as unused; the other ten bytes must still hold what the
    // record had before.
    EXPECT_EQ(b[at], 0);
    EXPECT_EQ(b[at + 1], 0);
    EXPECT_EQ(bytesOf(b + at + 2, 10), bytesOf(o + at + 2, 10));
  }
  // mgmt_flag: only bit 13 set on top of what was there; DMZ host in network order.
  EXPECT_EQ(getU16(cfg.mgmt_flag), getU16(before.mgmt_flag) | 0x2000);
  EXPECT_EQ(bytesOf(b + 498, 4), (std::vector<std::uint8_t>{0xC0, 0xA8, 0x00, 0x63}));
  // Nothing outside the table, mgmt_flag and the DMZ host changed.
  EXPECT_EQ(bytesOf(b, 294), bytesOf(o, 294));
  // The table ends at 296 + 12 * 12 = 440. The gaps in these comparisons are mgmt_flag at 294 and
  // the DMZ host at 498 to 501.
  EXPECT_EQ(bytesOf(b + 440, 58), bytesOf(o + 440, 58));
  EXPECT_EQ(bytesOf(b + 502, 6), bytesOf(o + 502, 6));

  // DMZ off: bit cleared, address left as it is.
  Configuration off = cfg;
  // A second flag is set first, to show that switching the DMZ off clears its own bit and leaves
  // the neighbours alone.
  setBit(off.mgmt_flag, kMgmtBitRemoteMgmt);
  // An empty list marks all twelve slots unused, and the address passed here must be ignored
  // because the DMZ is off.
  VirtualServerList().writeBack(off, false, ip(1, 2, 3, 4));
  EXPECT_EQ(getU16(off.mgmt_flag), (getU16(cfg.mgmt_flag) | 0x8000) & ~0x2000);
  EXPECT_EQ(bytesOf(off.dmzHost.HostIP, 4), bytesOf(cfg.dmzHost.HostIP, 4));
  for (std::size_t slot = 0; slot < 12; ++slot)
    EXPECT_EQ(getU16(off.VirtualServers[slot].port_virtual), 0);
}

}  // namespace
