#pragma once

// The gateway's whole configuration: one 508-byte record that is at once the wire format of
// CMD_GET_CONFIG / CMD_SET_CONFIG and the in-memory copy devCfg_mem.
//
// Every multi-byte field is stored as a byte array, so the struct has no padding, sits at any
// address and cannot be read with the wrong byte order by accident. Read and write fields only
// through the accessors below:
//   IPv4 (network order in the record)   getIp / setIp       host-order value, first octet in the
//   MSB u16 (least significant byte first)   getU16 / setU16     never swapped text n (zero-filled,
//   maybe unterminated) getText / setText at most n characters single bits of mgmt_flag / port_type
//   testBit / setBit / clearBit / assignBit
// MAC addresses and opaque byte fields are plain uint8_t arrays, first byte first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

inline constexpr std::size_t kConfigurationSize = 508;

#pragma pack(push, 1)

struct ProtectedInfo {
  uint8_t chksum[2];  // u16, carried: never computed or checked
  uint8_t WAN_node_addr[6];
  uint8_t LAN_node_addr[6];
  uint8_t user_limit[2];  // u16, carried
  uint8_t reserved[16];   // carried
};

struct SysInfo {
  char device_alias[20];
  char user_password[6];
  char admin_password[8];  // carried
};

struct PortInfo {
  uint8_t port_type;  // WAN: bit 7 = PPPoE, bits 0..6 carried; LAN: carried
  uint8_t ip_addr[4];
  uint8_t net_mask[4];
};

struct DhcpOpt {
  uint8_t DHCP_server_enable[2];  // u16
  uint8_t DHCP_start_addr[4];
  uint8_t DHCP_end_addr[4];
  uint8_t DHCP_client_enable[2];  // u16
};

struct FilterEntry {
  uint8_t filtertype;  // 0: unused entry
  uint8_t fwdOrflt;
  uint8_t filterStr[6];
  uint8_t numbers[2];  // u16
};

struct PppoeAccount {
  char username[52];
  char password[36];
};

struct VirtualServerEntry {
  uint8_t port_virtual[2];  // u16; 0 marks an unused entry
  uint8_t portnum[2];       // u16
  uint8_t port_server[2];   // u16
  uint8_t ipaddr_server[4];
  uint8_t type[2];  // u16
};

struct StaticRouteEntry {
  uint8_t routeIP[4];
  uint8_t routeMask[4];
  uint8_t routeGetWay[4];
};

struct DmzHost {
  uint8_t HostIP[4];
};

struct Configuration {
  ProtectedInfo protected_info;
  SysInfo sys;
  PortInfo lan_port;
  PortInfo wan_port;
  DhcpOpt dhcp_opt;
  uint8_t DefaultGateWay[4];
  uint8_t DomainNameSrv[4];
  uint8_t DomainNameSrv2[4];
  char domain_name[36];
  FilterEntry filter[6];
  PppoeAccount PPPoE_Account;
  uint8_t PPPoE_idle_time[2];  // u16, minutes
  uint8_t mgmt_flag[2];        // u16 option bits, see kMgmtBit*
  VirtualServerEntry VirtualServers[12];
  uint8_t Telnet_Port[2];  // u16, carried
  StaticRouteEntry staticRoute[2];
  char ServiceName[32];  // carried
  DmzHost dmzHost;
  uint8_t WINSserver[4];  // carried
  uint8_t NBnodeType;     // carried
  uint8_t filler[1];      // carried
};

#pragma pack(pop)

inline constexpr std::size_t kFilterEntries = 6;
inline constexpr std::size_t kVirtualServerEntries = 12;
inline constexpr std::size_t kStaticRouteEntries = 2;

// Bit numbers (bit 0 = least significant bit of the u16) and values of mgmt_flag.
inline constexpr unsigned kMgmtBitAutoReconnect = 3;  // PPPoE auto reconnect
inline constexpr unsigned kMgmtBitStaticWan = 11;     // WAN address, mask, gateway static
inline constexpr unsigned kMgmtBitDmz = 13;           // dmzHost.HostIP in force
inline constexpr unsigned kMgmtBitStaticDns = 14;     // DNS servers static
inline constexpr unsigned kMgmtBitRemoteMgmt = 15;    // management from the Internet side
inline constexpr uint16_t kMgmtAutoReconnect = 0x0008;
inline constexpr uint16_t kMgmtStaticWan = 0x0800;
inline constexpr uint16_t kMgmtDmz = 0x2000;
inline constexpr uint16_t kMgmtStaticDns = 0x4000;
inline constexpr uint16_t kMgmtRemoteMgmt = 0x8000;

// wan_port.port_type: bit 7 set means the WAN side runs PPPoE.
inline constexpr unsigned kPortTypeBitPppoe = 7;
inline constexpr uint8_t kPortTypePppoe = 0x80;

// The layout is the wire format: every offset is part of the protocol.
static_assert(std::is_standard_layout_v<Configuration>);
static_assert(std::is_trivially_copyable_v<Configuration>);
static_assert(alignof(Configuration) == 1);
static_assert(sizeof(Configuration) == kConfigurationSize);

static_assert(sizeof(ProtectedInfo) == 32);
static_assert(offsetof(Configuration, protected_info) == 0);
static_assert(offsetof(Configuration, protected_info) + offsetof(ProtectedInfo, chksum) == 0);
static_assert(offsetof(Configuration, protected_info) + offsetof(ProtectedInfo, WAN_node_addr) ==
              2);
static_assert(offsetof(Configuration, protected_info) + offsetof(ProtectedInfo, LAN_node_addr) ==
              8);
static_assert(offsetof(Configuration, protected_info) + offsetof(ProtectedInfo, user_limit) == 14);
static_assert(offsetof(Configuration, protected_info) + offsetof(ProtectedInfo, reserved) == 16);

static_assert(sizeof(SysInfo) == 34);
static_assert(offsetof(Configuration, sys) == 32);
static_assert(offsetof(Configuration, sys) + offsetof(SysInfo, device_alias) == 32);
static_assert(offsetof(Configuration, sys) + offsetof(SysInfo, user_password) == 52);
static_assert(offsetof(Configuration, sys) + offsetof(SysInfo, admin_password) == 58);

static_assert(sizeof(PortInfo) == 9);
static_assert(offsetof(Configuration, lan_port) == 66);
static_assert(offsetof(Configuration, lan_port) + offsetof(PortInfo, port_type) == 66);
static_assert(offsetof(Configuration, lan_port) + offsetof(PortInfo, ip_addr) == 67);
static_assert(offsetof(Configuration, lan_port) + offsetof(PortInfo, net_mask) == 71);
static_assert(offsetof(Configuration, wan_port) == 75);
static_assert(offsetof(Configuration, wan_port) + offsetof(PortInfo, port_type) == 75);
static_assert(offsetof(Configuration, wan_port) + offsetof(PortInfo, ip_addr) == 76);
static_assert(offsetof(Configuration, wan_port) + offsetof(PortInfo, net_mask) == 80);

static_assert(sizeof(DhcpOpt) == 12);
static_assert(offsetof(Configuration, dhcp_opt) == 84);
static_assert(offsetof(Configuration, dhcp_opt) + offsetof(DhcpOpt, DHCP_server_enable) == 84);
static_assert(offsetof(Configuration, dhcp_opt) + offsetof(DhcpOpt, DHCP_start_addr) == 86);
static_assert(offsetof(Configuration, dhcp_opt) + offsetof(DhcpOpt, DHCP_end_addr) == 90);
static_assert(offsetof(Configuration, dhcp_opt) + offsetof(DhcpOpt, DHCP_client_enable) == 94);

static_assert(offsetof(Configuration, DefaultGateWay) == 96);
static_assert(offsetof(Configuration, DomainNameSrv) == 100);
static_assert(offsetof(Configuration, DomainNameSrv2) == 104);
static_assert(offsetof(Configuration, domain_name) == 108);

static_assert(sizeof(FilterEntry) == 10);
static_assert(offsetof(FilterEntry, filtertype) == 0);
static_assert(offsetof(FilterEntry, fwdOrflt) == 1);
static_assert(offsetof(FilterEntry, filterStr) == 2);
static_assert(offsetof(FilterEntry, numbers) == 8);
static_assert(offsetof(Configuration, filter) == 144);
static_assert(sizeof(Configuration::filter) == 60);

static_assert(sizeof(PppoeAccount) == 88);
static_assert(offsetof(Configuration, PPPoE_Account) == 204);
static_assert(offsetof(Configuration, PPPoE_Account) + offsetof(PppoeAccount, username) == 204);
static_assert(offsetof(Configuration, PPPoE_Account) + offsetof(PppoeAccount, password) == 256);
static_assert(offsetof(Configuration, PPPoE_idle_time) == 292);
static_assert(offsetof(Configuration, mgmt_flag) == 294);

static_assert(sizeof(VirtualServerEntry) == 12);
static_assert(offsetof(VirtualServerEntry, port_virtual) == 0);
static_assert(offsetof(VirtualServerEntry, portnum) == 2);
static_assert(offsetof(VirtualServerEntry, port_server) == 4);
static_assert(offsetof(VirtualServerEntry, ipaddr_server) == 6);
static_assert(offsetof(VirtualServerEntry, type) == 10);
static_assert(offsetof(Configuration, VirtualServers) == 296);
static_assert(sizeof(Configuration::VirtualServers) == 144);

static_assert(offsetof(Configuration, Telnet_Port) == 440);

static_assert(sizeof(StaticRouteEntry) == 12);
static_assert(offsetof(StaticRouteEntry, routeIP) == 0);
static_assert(offsetof(StaticRouteEntry, routeMask) == 4);
static_assert(offsetof(StaticRouteEntry, routeGetWay) == 8);
static_assert(offsetof(Configuration, staticRoute) == 442);
static_assert(sizeof(Configuration::staticRoute) == 24);

static_assert(offsetof(Configuration, ServiceName) == 466);
static_assert(sizeof(DmzHost) == 4);
static_assert(offsetof(Configuration, dmzHost) == 498);
static_assert(offsetof(Configuration, dmzHost) + offsetof(DmzHost, HostIP) == 498);
static_assert(offsetof(Configuration, WINSserver) == 502);
static_assert(offsetof(Configuration, NBnodeType) == 506);
static_assert(offsetof(Configuration, filler) == 507);

static_assert(kMgmtAutoReconnect == 1u << kMgmtBitAutoReconnect);
static_assert(kMgmtStaticWan == 1u << kMgmtBitStaticWan);
static_assert(kMgmtDmz == 1u << kMgmtBitDmz);
static_assert(kMgmtStaticDns == 1u << kMgmtBitStaticDns);
static_assert(kMgmtRemoteMgmt == 1u << kMgmtBitRemoteMgmt);
static_assert(kPortTypePppoe == 1u << kPortTypeBitPppoe);

// --- IPv4: network order in the record, host order (first octet in the MSB) outside ---

// The address as an IP address control takes it: 192.168.0.1 -> 0xC0A80001.
inline constexpr uint32_t getIp(const uint8_t (&f)[4]) {
  return (uint32_t{f[0]} << 24) | (uint32_t{f[1]} << 16) | (uint32_t{f[2]} << 8) | uint32_t{f[3]};
}

// Stores a host-order address in network order: 0xC0A80001 -> C0 A8 00 01.
inline constexpr void setIp(uint8_t (&f)[4], uint32_t hostOrder) {
  f[0] = static_cast<uint8_t>(hostOrder >> 24);
  f[1] = static_cast<uint8_t>(hostOrder >> 16);
  f[2] = static_cast<uint8_t>(hostOrder >> 8);
  f[3] = static_cast<uint8_t>(hostOrder);
}

// --- u16: least significant byte first, never swapped ---

inline constexpr uint16_t getU16(const uint8_t (&f)[2]) {
  return static_cast<uint16_t>(f[0] | (f[1] << 8));
}

inline constexpr void setU16(uint8_t (&f)[2], uint16_t value) {
  f[0] = static_cast<uint8_t>(value);
  f[1] = static_cast<uint8_t>(value >> 8);
}

// --- text n: at most n characters, zero-filled; a full-width text has no terminator ---

// The characters up to the first zero byte, never more than N.
template <std::size_t N>
std::string getText(const char (&f)[N]) {
  std::size_t len = 0;
  while (len < N && f[len] != '\0') ++len;
  return std::string(f, len);
}

// Number of characters getText would return.
template <std::size_t N>
constexpr std::size_t textLength(const char (&f)[N]) {
  std::size_t len = 0;
  while (len < N && f[len] != '\0') ++len;
  return len;
}

// Writes at most N characters of text (the rest is cut) and zero-fills the field to N bytes.
// Text stops at an embedded zero, as it would when read back.
template <std::size_t N>
void setText(char (&f)[N], std::string_view text) {
  std::size_t len = 0;
  while (len < N && len < text.size() && text[len] != '\0') ++len;
  std::memcpy(f, text.data(), len);
  std::memset(f + len, 0, N - len);
}

// --- single bits: the other bits stay as they are ---

// mgmt_flag and other u16 bit fields; bit 0 is the least significant bit of the u16.
inline constexpr bool testBit(const uint8_t (&f)[2], unsigned bit) {
  return bit < 16 && ((getU16(f) >> bit) & 1u) != 0;
}
inline constexpr void setBit(uint8_t (&f)[2], unsigned bit) {
  if (bit < 16) setU16(f, static_cast<uint16_t>(getU16(f) | (1u << bit)));
}
inline constexpr void clearBit(uint8_t (&f)[2], unsigned bit) {
  if (bit < 16) setU16(f, static_cast<uint16_t>(getU16(f) & ~(1u << bit)));
}
inline constexpr void assignBit(uint8_t (&f)[2], unsigned bit, bool on) {
  on ? setBit(f, bit) : clearBit(f, bit);
}

// u8 bit fields such as wan_port.port_type.
inline constexpr bool testBit(const uint8_t& f, unsigned bit) {
  return bit < 8 && ((f >> bit) & 1u) != 0;
}
inline constexpr void setBit(uint8_t& f, unsigned bit) {
  if (bit < 8) f = static_cast<uint8_t>(f | (1u << bit));
}
inline constexpr void clearBit(uint8_t& f, unsigned bit) {
  if (bit < 8) f = static_cast<uint8_t>(f & ~(1u << bit));
}
inline constexpr void assignBit(uint8_t& f, unsigned bit, bool on) {
  on ? setBit(f, bit) : clearBit(f, bit);
}
