#pragma once
// vornet's one JSON contract, written with nlohmann-json: every document is an object
//   {"schema": 1, "gateways": [{"mac", "ip", "name", ...the verb's data...}], ...}
// with record fields under their `vornet config fields` names and every other key in
// lower_snake_case; a failure is {"error": {"code", "message", "gateway"}}, inside the gateway
// it concerns, or beside "gateways" when it concerns none. docs/vornet.md states it, and
// share/vornet/schema holds a JSON Schema per verb.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/ConfigFields.h"
#include "config/Configuration.h"
#include "link/Vornet_lib.h"

namespace vornet {

using Json = nlohmann::ordered_json;

inline constexpr int kSchemaVersion = 1;

// {"mac", "ip", "name"} of a discovered gateway, or of the gateway a record belongs to.
Json gatewayIdentity(const device_info& d);
Json recordIdentity(const Configuration& c);
// One member per field, in record order: numbers as numbers, the rest as strings (texts as
// UTF-8, passwords masked unless showSecrets).
Json recordJson(const Configuration& c, bool showSecrets);
// [{"field", "old", "new"}] for the fields that differ.
Json differencesJson(const Configuration& a, const Configuration& b, bool showSecrets);
// A field's value as JSON (a number for u8 and u16).
Json fieldValue(const ConfigField& f, const Configuration& c, bool showSecrets);

// What a verb reports: failures always as one line on stderr, and under --json also into the
// document, which is printed once at the end.
class Report {
 public:
  bool json = false;

  // The entry of this gateway in "gateways" (appended the first time).
  Json& entry(const device_info& d);
  // A new entry in "gateways", even when one of that gateway is there already.
  Json& add(Json identity);
  // The document's top level, for verb data beside "gateways".
  Json& top() { return m_doc; }
  // Prints "vornet: [NAME (MAC): ]MESSAGE" and records the error; returns code.
  int fail(int code, const std::string& message, const device_info* gateway = nullptr);
  // Records an error without printing it (already printed by someone else).
  void note(int code, const std::string& message, const device_info* gateway = nullptr);
  // Prints the document (under --json), once.
  void print();
  // The document as text, for a verb that writes it to a file instead; print() then prints
  // nothing.
  std::string take();

 private:
  Json m_doc = Json{{"schema", kSchemaVersion}, {"gateways", Json::array()}};
  bool m_printed = false;
};

// The one report of this run.
Report& report();

}  // namespace vornet
