/*
 * Splits host-order addresses into octets or dotted text for the link library's checks, and turns
 * edit text into numbers. Addresses pass by value and nothing is kept between calls. The class
 * from classOf feeds isUsableIp, and callers also use it as the octet count for inSameNet.
 */
#include "core/pages/AddressRules.h"

#include <cctype>
#include <cstdio>

#include "link/Vornet_lib.h"

namespace rules {

std::string dottedHost(std::uint32_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", static_cast<int>(v >> 24),
                static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                static_cast<int>(v & 255));
  return buf;
}

int classOf(std::uint32_t v) { return WhichClass(static_cast<int>(v >> 24)); }

bool isUsableIp(std::uint32_t v) {
  return Check_IP(static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 255),
                  static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255), classOf(v)) != 0;
}

bool inSameNet(std::uint32_t a, std::uint32_t b, int octets) {
  // IsSameNet splits its strings in place: hand it scratch copies.
  std::string first = dottedHost(a);
  std::string second = dottedHost(b);
  // Both copies must outlive this call, since data() points into them.
  return IsSameNet(first.data(), second.data(), octets) != 0;
}

long parseDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // One sign at most is consumed: "-5" gives -5, while "--5" stops at the second sign and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 1000000000L) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

long leadingDigits(const std::string& text) {
  long value = 0;
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 1000000000L) value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace rules
