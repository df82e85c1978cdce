#pragma once

// The Configuration record field by field, for code that walks every field without naming
// each one (protocol dissectors, exports). One entry per leaf field, in record order; the
// entries tile the 508 bytes without gap or overlap.

#include <cstddef>
#include <string>
#include <vector>

enum class ConfigFieldKind {
  U8,        // one byte
  U16,       // least significant byte first
  Ipv4,      // network order
  Mac,       // 6 bytes, first byte first
  Text,      // at most `size` characters, zero-filled, maybe unterminated
  Password,  // a Text that is shown masked
  Bytes,     // opaque
};

struct ConfigField {
  std::string name;  // as in docs/config.md: "lan_port.ip_addr", entries "filter[2].numbers"
  std::size_t offset;
  std::size_t size;
  ConfigFieldKind kind;
};

// Every leaf field of the record, in record order.
const std::vector<ConfigField>& configFields();

// "u8", "u16", "ipv4", "mac", "text", "password", "bytes".
const char* configFieldKindName(ConfigFieldKind kind);
