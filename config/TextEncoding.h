#pragma once

// The record's text fields hold one byte per character in Windows-1252, the code page a Windows
// program for these gateways writes; every front end converts at its edge with these two
// functions and nothing else. Decoding maps all 256 bytes to distinct characters (the five
// bytes Windows-1252 leaves unassigned become the C1 controls of the same value), so that a
// record holding any bytes shows them and encodes back to the same bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// Stored bytes (no terminator needed) as UTF-8.
std::string toUtf8(std::string_view stored);

// What fromUtf8 refused: the character (as UTF-8, or "\xNN" for a byte that is not UTF-8).
struct Unencodable {
  std::string character;
  bool invalidUtf8 = false;
};

// UTF-8 as stored bytes; nullopt with *refused set when a character has no Windows-1252 byte
// or the input is not UTF-8.
std::optional<std::string> fromUtf8(std::string_view utf8, Unencodable* refused = nullptr);

// The sentence a front end shows for a refusal: "FIELD: 'Ω' cannot be stored (the record holds
// Windows-1252 text)".
std::string refusalMessage(const std::string& field, const Unencodable& refused);

// The name of the encoding, for messages and docs.
inline constexpr const char* kEncodingName = "Windows-1252";

}  // namespace text
