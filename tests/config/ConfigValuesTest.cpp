// Field values as text through the field table: formats and parses by kind, written out by hand.
#include "config/ConfigValues.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The bytes need not span the whole field: the test compares as many as are listed, so
// "sys.device_alias" gives five of its twenty and the two zeros after "Lab" stand for the padding.
struct Case {
  const char* field;
  const char* text;    // what set takes
  std::size_t offset;  // where the bytes land
  std::vector<std::uint8_t> bytes;
  const char* printed;  // what get prints (masked)
};

// Offsets follow from the record layout, so array rows check the stride too:
// VirtualServers[11].type is 296 + 11 * 12 + 10 = 438. Numbers are stored low byte first (300 is
// 0x012C, hence 2C 01), addresses high byte first. Some rows print differently from what was set,
// such as hex input coming back as decimal.
const Case kCases[] = {
    {"lan_port.ip_addr", "192.168.0.1", 67, {0xC0, 0xA8, 0x00, 0x01}, "192.168.0.1"},
    {"PPPoE_idle_time", "300", 292, {0x2C, 0x01}, "300"},
    {"mgmt_flag", "0x4008", 294, {0x08, 0x40}, "16392"},
    {"wan_port.port_type", "133", 75, {0x85}, "133"},
    {"protected_info.WAN_node_addr",
     "0a-1b-2c-3d-4e-5f",
     2,
     {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F},
     "0A:1B:2C:3D:4E:5F"},
    {"sys.device_alias", "Lab", 32, {'L', 'a', 'b', 0, 0}, "Lab"},
    {"sys.user_password", "pw1", 52, {'p', 'w', '1', 0, 0, 0}, "***"},
    {"filter[1].filterStr", "0102030405ff", 156, {1, 2, 3, 4, 5, 0xFF}, "0102030405ff"},
    {"VirtualServers[11].type", "1", 438, {1, 0}, "1"},
};

}  // namespace

TEST(ConfigValues, ParsesIntoTheFieldsBytesAndPrintsBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    const ConfigField* f = findConfigField(c.field);
    ASSERT_NE(f, nullptr);
    Configuration r;
    // A non-zero fill shows whether zero padding was really written, and it gives the overrun
    // check below a known value.
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_EQ(parseConfigValue(*f, c.text, r), std::nullopt);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    EXPECT_EQ(std::vector<std::uint8_t>(p + c.offset, p + c.offset + c.bytes.size()), c.bytes);
    // The guard byte lies after the field's full width, not after the listed bytes. No row uses
    // the record's last field, so this index stays inside the record.
    EXPECT_EQ(p[c.offset + f->size], 0xEE) << "wrote past the field";
    EXPECT_EQ(formatConfigValue(*f, r, false), c.printed);
  }
}

TEST(ConfigValues, BadTextLeavesTheRecordAlone) {
  // Each text just misses its field's form or range: 65536 is one above a 16-bit value, 21 letters
  // are one too many for the alias, and 11 hex digits are one short of six bytes.
  const struct {
    const char* field;
    const char* text;
  } bad[] = {{"lan_port.ip_addr", "192.168.0"},
             {"PPPoE_idle_time", "65536"},
             {"PPPoE_idle_time", "-1"},
             {"wan_port.port_type", "256"},
             {"protected_info.WAN_node_addr", "00:50"},
             {"sys.device_alias", "aaaaaaaaaaaaaaaaaaaaa"},
             {"filter[0].filterStr", "01020304050"},
             {"filler", "zz"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.field);
    const ConfigField* f = findConfigField(b.field);
    ASSERT_NE(f, nullptr);
    Configuration r{};
    EXPECT_NE(parseConfigValue(*f, b.text, r), std::nullopt);
    // Both records start out zeroed, so any difference would be a byte written before the parse
    // failed.
    EXPECT_EQ(differingFields(r, Configuration{}).size(), 0u);
  }
  // A group's own name is no field, and index 6 is one past the last of the six filters.
  EXPECT_EQ(findConfigField("lan_port"), nullptr);
  EXPECT_EQ(findConfigField("filter[6].numbers"), nullptr);
}

TEST(ConfigValues, DiffNamesFieldsAndJsonMasksPasswords) {
  Configuration a{}, b{};
  setText(b.sys.user_password, "secret");
  setIp(b.DomainNameSrv2, 0x09090909);
  auto d = differingFields(a, b);
  ASSERT_EQ(d.size(), 2u);
  // Differences come in record order, the password at offset 52 before the address at 104, so the
  // checks go by position.
  EXPECT_EQ(d[0]->name, "sys.user_password");
  EXPECT_EQ(d[1]->name, "DomainNameSrv2");
  const std::string json = configJson(b, false, "");
  EXPECT_NE(json.find("\n  \"sys.user_password\": \"******\",\n"), std::string::npos) << json;
  EXPECT_EQ(json.find("secret"), std::string::npos);
  EXPECT_NE(configJson(b, true, "").find("\"sys.user_password\": \"secret\","), std::string::npos);
  // The last member has no comma after it, and raw bytes print as hex digits.
  EXPECT_NE(json.find("\n  \"filler\": \"00\"\n}"), std::string::npos) << json;
}
