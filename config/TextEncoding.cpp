/*
 * Converts between UTF-8 and the record's one byte per character, Windows-1252. Reading a stored
 * text cannot fail, as each byte value has a character; storing one can, and stops at the first
 * sequence that is malformed or has no byte. Both directions share the kHigh table, so every
 * stored byte survives a round trip.
 */
#include "config/TextEncoding.h"

#include <cstdint>
#include <cstdio>

namespace text {

namespace {

// Windows-1252 bytes 0x80..0x9F; the unassigned ones map to the C1 control of the same value.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Bytes outside 0x80..0x9F equal their code point: 0xE9 is U+00E9, while 0x80 looks up U+20AC.
char32_t decodeByte(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char32_t>(b);
}

std::optional<unsigned char> encodeChar(char32_t c) {
  // U+0080..U+009F fall through to the table, where U+0081 is found and U+0080 is not.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC comes this way and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One UTF-8 sequence at s[i]; its length in *len, or nullopt when it is not well formed
// (overlong forms, surrogates and values beyond U+10FFFF included).
std::optional<char32_t> nextChar(std::string_view s, std::size_t i, std::size_t* len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int n;
  char32_t c, min;
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest value that needs this length, so C0 80, which decodes to 0, is refused
    // below as overlong.
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Checked before the loop reads the continuation bytes.
  if (i + static_cast<std::size_t>(n) > s.size()) return std::nullopt;
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  *len = static_cast<std::size_t>(n);
  return c;
}

}  // namespace

std::string toUtf8(std::string_view stored) {
  std::string out;
  // Only an estimate: U+20AC takes three bytes, and the string grows if needed.
  out.reserve(stored.size() * 2);
  for (char ch : stored) appendUtf8(out, decodeByte(static_cast<unsigned char>(ch)));
  return out;
}

std::optional<std::string> fromUtf8(std::string_view utf8, Unencodable* refused) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = 0;
    auto c = nextChar(utf8, i, &len);
    if (!c) {
      if (refused) {
        char buf[8];
        // Names the byte that starts the bad sequence, even when a later byte spoils it: E2 41
        // reports \xe2.
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(utf8[i]));
        *refused = {buf, true};
      }
      return std::nullopt;
    }
    auto b = encodeChar(*c);
    if (!b) {
      // nextChar succeeded, so len is set and the whole character can be quoted.
      if (refused) *refused = {std::string(utf8.substr(i, len)), false};
      return std::nullopt;
    }
    out += static_cast<char>(*b);
    i += len;
  }
  return out;
}

// Puts the field name before either reason; refused.character already holds the escaped byte or
// the UTF-8 character, as fromUtf8 left it.
std::string refusalMessage(const std::string& field, const Unencodable& refused) {
  if (refused.invalidUtf8)
    return field + ": the text is not UTF-8 (byte " + refused.character + ")";
  return field + ": '" + refused.character + "' cannot be stored (the record holds " +
         kEncodingName + " text)";
}

}  // namespace text
