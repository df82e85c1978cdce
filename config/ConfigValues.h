#pragma once

// Field values of a Configuration as text, by the field table (config/ConfigFields.h): what
// `vornet config` prints, compares and sets. Nothing here knows the layout beyond that table.

#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFields.h"
#include "config/Configuration.h"

// The entry of the field table with this name ("lan_port.ip_addr", "filter[2].numbers"), or null.
const ConfigField* findConfigField(const std::string& name);

// Whether a field is carried: no page edits it, it goes back to the gateway as it came.
bool isCarriedField(const ConfigField& field);
// Carried fields that identify one gateway (its hardware addresses, its check word and the
// bytes the pages never change); a restore keeps them from the target unless asked otherwise.
bool isIdentityField(const ConfigField& field);

// The value as text: u8/u16 decimal, IPv4 dotted, MAC "00:50:BA:00:00:01", text as stored (up to
// its first zero byte), bytes as lower-case hex. A password prints as one '*' per character
// unless showSecrets.
std::string formatConfigValue(const ConfigField& field, const Configuration& record,
                              bool showSecrets);

// Parses `text` into the field of `record`. Returns an empty optional on success, else a
// sentence saying what was wrong (the record is then unchanged).
std::optional<std::string> parseConfigValue(const ConfigField& field, const std::string& text,
                                            Configuration& record);

// The fields whose bytes differ, in record order.
std::vector<const ConfigField*> differingFields(const Configuration& a, const Configuration& b);

// `s` with '"' and '\\' behind a backslash and every byte outside printable ASCII written in
// `byteFormat` ("\\u%04x" for JSON, "\\x%02x" for a terminal).
std::string escapedText(const std::string& s, const char* byteFormat);

// A JSON string literal for arbitrary bytes: quotes, backslashes and everything outside
// printable ASCII escaped.
std::string jsonQuote(const std::string& s);

// The record as one JSON object, one member per field of the table, in record order; numbers
// as numbers, everything else as strings (passwords masked unless showSecrets).
std::string configJson(const Configuration& record, bool showSecrets, const std::string& indent);
