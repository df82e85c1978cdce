/*
 * Converts single fields of the raw record to text and back, finding each one by the offset, size
 * and kind in its table entry. formatConfigValue and parseConfigValue mirror each other kind by
 * kind, so a change to one representation has to be made in both. Parsing checks the whole text
 * before it writes to the record. configJson runs the table through the formatter and quotes
 * whatever is not a number.
 */
#include "config/ConfigValues.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/TextEncoding.h"

namespace {

using K = ConfigFieldKind;

const std::uint8_t* bytesOf(const Configuration& c) {
  return reinterpret_cast<const std::uint8_t*>(&c);
}
std::uint8_t* bytesOf(Configuration& c) { return reinterpret_cast<std::uint8_t*>(&c); }

// A text that fills its field has no terminator, so size bounds the scan: six characters in a
// 6-byte field come back whole.
std::string storedText(const std::uint8_t* p, std::size_t size) {
  std::size_t len = 0;
  while (len < size && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

bool parseUnsigned(const std::string& text, unsigned long max, unsigned long* out) {
  // strtoul by itself accepts a sign and would wrap a negative number round to an unsigned one.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // The base is chosen here and not left to strtoul's base 0, so a leading zero stays decimal:
  // "010" is 10, not octal 8.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  // strtoul reports overflow through errno but does not clear an older value.
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
  if (*end != '\0' || errno != 0 || v > max) return false;
  *out = v;
  return true;
}

// Cell i starts at 3 * i, so six pairs and five separators make 17 characters. On failure out may
// already hold some bytes, so the caller passes a scratch array.
bool parseMacText(const std::string& s, std::uint8_t out[6]) {
  if (s.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    const char* p = s.c_str() + 3 * i;
    if (i < 5 && p[2] != ':' && p[2] != '-') return false;
    char cell[3] = {p[0], p[1], 0};
    // strtoul alone would take a cell such as " 5" or "-5".
    if (!std::isxdigit(static_cast<unsigned char>(cell[0])) ||
        !std::isxdigit(static_cast<unsigned char>(cell[1])))
      return false;
    out[i] = static_cast<std::uint8_t>(std::strtoul(cell, nullptr, 16));
  }
  return true;
}

}  // namespace

const ConfigField* findConfigField(const std::string& name) {
  for (const ConfigField& f : configFields())
    if (f.name == name) return &f;
  return nullptr;
}

// Matches by name against a list kept apart from isCarriedField's: protected_info.WAN_node_addr is
// only in this one.
bool isIdentityField(const ConfigField& f) {
  static const char* const kIdentity[] = {
      "protected_info.chksum",     "protected_info.WAN_node_addr", "protected_info.LAN_node_addr",
      "protected_info.user_limit", "protected_info.reserved",      "filler",
  };
  for (const char* n : kIdentity)
    if (f.name == n) return true;
  return false;
}

bool isCarriedField(const ConfigField& f) {
  static const char* const kCarried[] = {
      "protected_info.chksum",
      "protected_info.LAN_node_addr",
      "protected_info.user_limit",
      "protected_info.reserved",
      "sys.admin_password",
      "lan_port.port_type",
      "Telnet_Port",
      "ServiceName",
      "WINSserver",
      "NBnodeType",
      "filler",
  };
  for (const char* n : kCarried)
    if (f.name == n) return true;
  return false;
}

std::string formatConfigValue(const ConfigField& f, const Configuration& record, bool showSecrets) {
  const std::uint8_t* p = bytesOf(record) + f.offset;
  char buf[32];
  switch (f.kind) {
    case K::U8:
      return std::to_string(p[0]);
    case K::U16:
      // Low byte first: D2 04 prints as 1234.
      return std::to_string(p[0] | (p[1] << 8));
    case K::Ipv4:
      std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
      return buf;
    case K::Mac:
      std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", p[0], p[1], p[2], p[3], p[4],
                    p[5]);
      return buf;
    case K::Text:
      return text::toUtf8(storedText(p, f.size));
    case K::Password: {
      // One '*' per stored byte, which is one per character in a single-byte encoding.
      std::string clear = storedText(p, f.size);
      // The mask cannot be parsed back: parseConfigValue would store the asterisks as the
      // password.
      return showSecrets ? text::toUtf8(clear) : std::string(clear.size(), '*');
    }
    case K::Bytes: {
      std::string out;
      for (std::size_t i = 0; i < f.size; ++i) {
        // Two digits even for small values, which gives the 2 * size digits parseConfigValue
        // requires.
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
      }
      return out;
    }
  }
  return {};
}

std::optional<std::string> parseConfigValue(const ConfigField& f, const std::string& text,
                                            Configuration& record) {
  std::uint8_t* p = bytesOf(record) + f.offset;
  unsigned long v = 0;
  switch (f.kind) {
    case K::U8:
      if (!parseUnsigned(text, 255, &v)) return "takes a number 0 to 255";
      p[0] = static_cast<std::uint8_t>(v);
      return std::nullopt;
    case K::U16:
      if (!parseUnsigned(text, 65535, &v)) return "takes a number 0 to 65535";
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      return std::nullopt;
    case K::Ipv4: {
      in_addr a{};
      if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return "takes an IPv4 address A.B.C.D";
      std::memcpy(p, &a.s_addr, 4);  // s_addr is in network order, as the record keeps it
      return std::nullopt;
    }
    case K::Mac: {
      std::uint8_t mac[6];
      if (!parseMacText(text, mac)) return "takes a MAC address XX:XX:XX:XX:XX:XX";
      std::memcpy(p, mac, 6);
      return std::nullopt;
    }
    case K::Text:
    case K::Password: {
      text::Unencodable bad;
      auto stored = text::fromUtf8(text, &bad);
      if (!stored) {
        if (bad.invalidUtf8) return "is not UTF-8 text (byte " + bad.character + ")";
        return "cannot hold '" + bad.character + "' (the record holds " + text::kEncodingName +
               " text)";
      }
      // A zero byte would end the text early: what follows it would silently vanish.
      if (stored->find('\0') != std::string::npos) return "cannot hold a zero byte";
      // The length counts stored bytes, not UTF-8 ones, and a text of exactly f.size is allowed
      // without a terminator.
      if (stored->size() > f.size)
        return "takes at most " + std::to_string(f.size) + " bytes (one per " +
               text::kEncodingName + " character; " + std::to_string(stored->size()) + " given)";
      // Clears the tail of a longer old value; an empty text leaves the field all zero.
      std::memset(p, 0, f.size);
      std::memcpy(p, stored->data(), stored->size());
      return std::nullopt;
    }
    case K::Bytes: {
      if (text.size() != 2 * f.size)
        return "takes " + std::to_string(f.size) + " bytes as " + std::to_string(2 * f.size) +
               " hexadecimal digits";
      // Digits are decoded here first so that a bad one near the end leaves the record alone; a
      // Bytes field may have at most 64 bytes.
      std::uint8_t out[64];
      for (std::size_t i = 0; i < f.size; ++i) {
        char cell[3] = {text[2 * i], text[2 * i + 1], 0};
        if (!std::isxdigit(static_cast<unsigned char>(cell[0])) ||
            !std::isxdigit(static_cast<unsigned char>(cell[1])))
          return "takes hexadecimal digits only";
        out[i] = static_cast<std::uint8_t>(std::strtoul(cell, nullptr, 16));
      }
      std::memcpy(p, out, f.size);
      return std::nullopt;
    }
  }
  return "cannot be set";
}

std::vector<const ConfigField*> differingFields(const Configuration& a, const Configuration& b) {
  std::vector<const ConfigField*> out;
  // Raw bytes are compared, so two texts that print alike still differ if the bytes behind their
  // terminators do.
  for (const ConfigField& f : configFields())
    if (std::memcmp(bytesOf(a) + f.offset, bytesOf(b) + f.offset, f.size) != 0) out.push_back(&f);
  return out;
}

std::string escapedText(const std::string& s, const char* byteFormat) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, byteFormat, c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string jsonQuote(const std::string& s) { return "\"" + escapedText(s, "\\u%04x") + "\""; }

std::string configJson(const Configuration& record, bool showSecrets, const std::string& indent) {
  std::string out = "{";
  bool first = true;
  for (const ConfigField& f : configFields()) {
    std::string v = formatConfigValue(f, record, showSecrets);
    const bool number = f.kind == K::U8 || f.kind == K::U16;
    // The separator goes before each member, so none trails the last; indent is not put before the
    // opening brace, which lets the object follow a key.
    out += first ? "\n" : ",\n";
    out += indent + "  " + jsonQuote(f.name) + ": " + (number ? v : jsonQuote(v));
    first = false;
  }
  return out + "\n" + indent + "}";
}
