// The dissector shows the record's texts as Windows-1252 decoded to Unicode, as setup and vornet
// do: a hand-made discovery reply and configuration reply whose texts hold FC and 80.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/wireshark/Tshark.h"

using vtest::hex;

TEST(DissectorText, RecordTextsShownAsWindows1252) {
  std::string why;
  if (!vtest::tsharkAvailable(&why)) GTEST_SKIP() << why;
  TempDir dir("vornet-wireshark");
  ASSERT_TRUE(dir.ok());
  const std::string cap = dir.file("text.pcap");

  // Device name "Zürich €" at 44, password "ü€" at 64 (both as in the record head).
  const auto discovery =
      hex("7E FF E1 88 00 50 BA 00 00 01 81 00"
          "00 00 00 50 BA 01 00 01 00 50 BA 00 00 01 20 00"
          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
          "5A FC 72 69 63 68 20 80 00 00 00 00 00 00 00 00 00 00 00 00"
          "FC 80 00 00 00 00 00 00 00 00 00 00 00 00"
          "00 C0 A8 00 01 FF FF FF 00"
          "00 0A 0A 01 02 FF FF FF 00"
          "02 05");
  // A configuration reply: the whole record, its alias a full 20 bytes with FC and 80.
  vtest::Bytes config = hex("7E FF E1 88 00 50 BA 00 00 01 82 00");
  config.resize(12 + 508, 0);
  const auto alias = hex("42 FC 72 6F 80 41 41 41 41 41 41 41 41 41 41 41 41 41 41 80");
  std::copy(alias.begin(), alias.end(), config.begin() + 12 + 32);
  ASSERT_TRUE(vtest::writePcap(cap, {{discovery}, {config}}));

  std::string err;
  const auto rows = vtest::tsharkFields(
      cap, {"vornet.device.name", "vornet.cfg.sys.device_alias", "vornet.cfg.sys.user_password"},
      "", {}, &err);
  ASSERT_EQ(rows.size(), 2u) << err;
  ASSERT_EQ(rows[0].size(), 3u);
  ASSERT_EQ(rows[1].size(), 3u);
  EXPECT_EQ(rows[0][0], "Zürich €");
  EXPECT_EQ(rows[0][1], "Zürich €");  // the record head's alias
  EXPECT_EQ(rows[0][2], "**");        // masked: one star per stored byte
  EXPECT_EQ(rows[1][1], "Büro€AAAAAAAAAAAAAA€");
}
