// Address and MAC checks by the classful rules: the first octet decides the class, the class how
// many leading octets are the network part.
#include "link/Vornet_lib.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "link/NetInterfaces.h"
#include "platform/Socket.h"

namespace {

// Splits `text` in place at '.', skipping empty pieces, and reads up to four decimal numbers
// the way atoi does. Returns how many numbers were read.
int splitNumbers(char* text, long nums[4]) {
  int k = 0;
  char* p = text;
  while (*p && k < 4) {
    while (*p == '.') *p++ = '\0';
    if (!*p) break;
    char* piece = p;
    while (*p && *p != '.') ++p;
    if (*p) *p++ = '\0';
    long v = std::strtol(piece, nullptr, 10);
    nums[k++] = v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v);
  }
  return k;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

unsigned int atoh(const char* text) {
  unsigned int result = 0;
  for (const char* p = text; *p; ++p) {
    unsigned int d = static_cast<unsigned int>(*p - '0');
    if (d > 9) d -= 7;
    result = result * 16 + d;
  }
  return result;
}

int WhichClass(int a) {
  if (a <= 127) return 1;
  if (a <= 191) return 2;
  if (a <= 223) return 3;
  return 4;
}

int IsSameNet(char* first, char* second, int n) {
  long a[4], b[4];
  int na = splitNumbers(first, a);
  int nb = splitNumbers(second, b);
  // Numbers that one of the texts lacks never agree.
  int shared = na < nb ? na : nb;
  int agree = 0;
  while (agree < shared && a[agree] == b[agree]) ++agree;
  return agree >= n ? 1 : 0;
}

int Check_IP(int a, int b, int c, int d, int cls) {
  switch (cls) {
    case 1:
      return a >= 1 && a <= 127 && (b | c | d) != 0 && (b & c & d) != 255;
    case 2:
      return a >= 128 && a <= 191 && (a | b) != 0 && (a & b) != 255 && (c | d) != 0 &&
             (c & d) != 255;
    case 3:
      return a >= 192 && a <= 223 && (a | b | c) != 0 && (a & b & c) != 255 && d != 0 && d != 255;
    case 4:
      return a >= 224 && a <= 239 && (a | b | c | d) != 0 && (a & b & c & d) != 255;
    default:
      return 0;
  }
}

int Check_Mask(int a, int b, int c, int d, int cls) {
  switch (cls) {
    case 1:
      return a == 255;
    case 2:
      return (a & b) == 255;
    case 3:
      return (a & b & c) == 255;
    case 4:
      return (a & b & c & d) == 255;
    default:
      return 0;
  }
}

int CheckMacAddr(const char cells[6][3]) {
  bool nonZero = false;
  for (int k = 0; k < 6; ++k) {
    int hi = hexValue(cells[k][0]);
    int lo = hexValue(cells[k][1]);
    if (hi < 0 || lo < 0) return k + 1;
    if (k == 0 && (lo & 1)) return 1;  // group (multicast or broadcast) address
    if (hi || lo) nonZero = true;
  }
  return nonZero ? 0 : 6;
}

std::uint32_t GetHostIP() {
  // The address that faces the selected gateway, where it answered; else the platform's own
  // choice of the PC address; a PC without one gets 0.
  return pcAddressFor(&ThisDevice_mem);
}
