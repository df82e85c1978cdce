// Classful address checks, hexadecimal text and MAC cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "link/Vornet_lib.h"

namespace {

// Runs tables of inputs through the library's hex, address class, host address, mask, subnet and
// MAC checks, and looks up the host address under an environment override. The tables pin the
// lenient results as well as the plain ones, so a stricter parser would fail here. Every table
// loop names its row with SCOPED_TRACE. Two functions need care: IsSameNet writes into its
// arguments and so gets writable copies, and GetHostIP depends on a process-wide variable that its
// test puts back.
TEST(Atoh, ValuesOfHexText) {
  struct Case {
    const char* text;
    unsigned value;
  } cases[] = {{"FF", 255},
               {"0A", 10},
               {"100", 256},
               {"", 0},
               {"DEADBEEF", 0xDEADBEEF},
               {"123456789", 0x23456789},  // ninth digit shifts out
               {"G", 16}};                 // not validated: a non-digit counts as code - 55
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(atoh(c.text), c.value);
  }
}

// The ranges are open at both ends: anything below 128 is class 1, even -5, and anything from 224
// up is class 4, even 300.
TEST(WhichClass, ClassBoundaries) {
  struct Case {
    int octet, cls;
  } cases[] = {{-5, 1},  {0, 1},   {127, 1}, {128, 2}, {191, 2}, {192, 3},
               {223, 3}, {224, 4}, {239, 4}, {255, 4}, {300, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.octet);
    EXPECT_EQ(WhichClass(c.octet), c.cls);
  }
}

TEST(CheckIp, UsableHostAddressesPerClass) {
  struct Case {
    int a, b, c, d, cls, ok;
  } cases[] = {
      {10, 0, 0, 0, 1, 0},        {10, 255, 255, 255, 1, 0},  {10, 0, 0, 1, 1, 1},
      {0, 1, 2, 3, 1, 0},         {127, 0, 0, 1, 1, 1},       {128, 0, 0, 1, 1, 0},
      {192, 168, 0, 0, 3, 0},     {192, 168, 0, 255, 3, 0},   {192, 168, 0, 1, 3, 1},
      {191, 1, 1, 1, 3, 0},       {172, 16, 0, 0, 2, 0},      {172, 16, 1, 0, 2, 1},
      {172, 16, 255, 255, 2, 0},  {172, 16, 255, 254, 2, 1},  {128, 0, 0, 1, 2, 1},
      {224, 0, 0, 1, 4, 1},       {239, 255, 255, 255, 4, 1}, {240, 0, 0, 1, 4, 0},
      {255, 255, 255, 255, 4, 0}, {10, 0, 0, 1, 0, 0},        {10, 0, 0, 1, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "." + std::to_string(c.b) + "." + std::to_string(c.c) + "." +
                 std::to_string(c.d) + " class " + std::to_string(c.cls));
    EXPECT_EQ(Check_IP(c.a, c.b, c.c, c.d, c.cls), c.ok);
  }
}

TEST(CheckMask, OnlyTheNetworkOctetsCount) {
  struct Case {
    int a, b, c, d, cls, ok;
  } cases[] = {
      {255, 255, 255, 0, 3, 1},   {255, 255, 0, 0, 3, 0},     {255, 0, 255, 0, 1, 1},
      {255, 255, 255, 7, 3, 1},   {254, 0, 0, 0, 1, 0},       {255, 255, 0, 0, 2, 1},
      {255, 254, 0, 0, 2, 0},     {255, 255, 255, 255, 4, 1}, {255, 255, 255, 254, 4, 0},
      {255, 255, 255, 255, 0, 0}, {255, 255, 255, 255, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "." + std::to_string(c.b) + "." + std::to_string(c.c) + "." +
                 std::to_string(c.d) + " class " + std::to_string(c.cls));
    EXPECT_EQ(Check_Mask(c.a, c.b, c.c, c.d, c.cls), c.ok);
  }
}

// Octets are read as lenient decimal numbers: 010 is 10, blanks, a plus sign and trailing letters
// are tolerated, and an empty octet is skipped. Comparing 0 octets succeeds, 5 fails even for
// equal texts, and a text with fewer than n octets fails.
TEST(IsSameNet, LeadingOctetsAgree) {
  struct Case {
    const char* first;
    const char* second;
    int n, same;
  } cases[] = {
      {"192.168.0.5", "192.168.0.1", 3, 1}, {"192.168.1.5", "192.168.0.1", 3, 0},
      {"192.168.1.5", "192.168.0.1", 2, 1}, {"10.1.2.3", "10.9.9.9", 1, 1},
      {"10.1.2.3", "11.1.2.3", 1, 0},       {"10.1.2.3", "10.1.2.3", 4, 1},
      {"10.1.2.3", "10.1.2.4", 4, 0},       {"1.2.3.4", "9.9.9.9", 0, 1},
      {"1.2.3.4", "1.2.3.4", 5, 0},         {"010.1..2.3", "10.1.2.3", 4, 1},
      {" 7.+1.2.3x", "7.1.2.3", 4, 1},      {"192.168", "192.168.0.1", 3, 0},
      {"1.2.3.4.5", "1.2.3.4.6", 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " vs " + c.second + " n=" + std::to_string(c.n));
    std::string a = c.first, b = c.second;
    EXPECT_EQ(IsSameNet(a.data(), b.data(), c.n), c.same);
  }
}

// Dots become terminators, so a caller must not pass a string literal or text it still needs
// whole.
TEST(IsSameNet, SplitsItsArgumentsInPlace) {
  char a[] = "192.168.0.5";
  char b[] = "192.168.0.1";
  IsSameNet(a, b, 3);
  EXPECT_STREQ(a, "192");
  EXPECT_STREQ(a + 4, "168");
  EXPECT_STREQ(b + 8, "0");
}

// 0 means valid, otherwise the code is the number of the bad cell, from 1. A group address is
// blamed on cell 1 because the lowest bit of its first byte is set, as in 01 but not in 02 or 10.
// An all-zero address has good digits everywhere and is reported as 6.
TEST(CheckMacAddr, CodesNameTheCellAtFault) {
  struct Case {
    const char* text;  // "XX-XX-XX-XX-XX-XX": six 3-character cells
    int code;
  } cases[] = {
      {"00-00-00-00-00-00", 6}, {"01-00-5E-00-00-01", 1}, {"FF-FF-FF-FF-FF-FF", 1},
      {"00-G0-00-00-00-00", 2}, {"00-50-ba-12-34-56", 0}, {"00-50-BA-12-34-56", 0},
      {"0Z-50-BA-12-34-56", 1}, {"00-50-BA-12-34-5 ", 6}, {"02-00-00-00-00-00", 0},
      {"00-00-00-00-00-01", 0}, {"10-00-00-00-00-00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char cells[6][3];
    for (int k = 0; k < 6; ++k) {
      cells[k][0] = c.text[3 * k];
      cells[k][1] = c.text[3 * k + 1];
      cells[k][2] = '\x7F';  // never examined
    }
    EXPECT_EQ(CheckMacAddr(cells), c.code);
  }
}

TEST(GetHostIP, FollowsThePlatformsChoiceAndTheOverride) {
  const char* old = std::getenv("VORNET_HOST_ADDR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old only tells
  // whether the variable was set.
  std::string saved = old ? old : "";
  setenv("VORNET_HOST_ADDR", "10.1.2.3", 1);
  std::uint32_t ip = GetHostIP();
  // Read byte by byte, so the check does not depend on the byte order of the host.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&ip);
  EXPECT_EQ(b[0], 10);  // first octet in the lowest-addressed byte
  EXPECT_EQ(b[3], 3);
  setenv("VORNET_HOST_ADDR", "no-such-interface0", 1);
  EXPECT_EQ(GetHostIP(), 0u);
  if (old)
    setenv("VORNET_HOST_ADDR", saved.c_str(), 1);
  else
    unsetenv("VORNET_HOST_ADDR");
}

}  // namespace
