/*
 * Turns gateway entries and configuration records into JSON values and keeps the single document
 * of a run. Field values are built from the same formatted text for whole records and for
 * differences, so both show numbers and masked passwords alike. Report collects gateway entries
 * and errors as a command proceeds; print() or take() then turns the document into text.
 */
#include "cli/vornet/Json.h"

#include <cstdio>
#include <cstring>

#include "cli/vornet/GatewayLink.h"
#include "config/ConfigValues.h"
#include "config/TextEncoding.h"

namespace vornet {

namespace {

std::string recordText(const char* p, std::size_t n) {
  return text::toUtf8(std::string(p, strnlen(p, n)));
}

}  // namespace

Json gatewayIdentity(const device_info& d) {
  return Json{{"mac", macText(d.protected_info.LAN_node_addr)},
              {"ip", ipText(d.lan_port.ip_addr)},
              {"name", aliasText(d)}};
}

Json recordIdentity(const Configuration& c) {
  return Json{{"mac", macText(c.protected_info.LAN_node_addr)},
              {"ip", ipText(c.lan_port.ip_addr)},
              {"name", recordText(c.sys.device_alias, sizeof c.sys.device_alias)}};
}

// Numeric kinds are formatted first and parsed back, so formatConfigValue must give plain decimal
// digits for them: std::stoul throws on text that does not start with a number.
Json fieldValue(const ConfigField& f, const Configuration& c, bool showSecrets) {
  const std::string v = formatConfigValue(f, c, showSecrets);
  if (f.kind == ConfigFieldKind::U8 || f.kind == ConfigFieldKind::U16) return std::stoul(v);
  return v;
}

Json recordJson(const Configuration& c, bool showSecrets) {
  Json out = Json::object();
  for (const ConfigField& f : configFields()) out[f.name] = fieldValue(f, c, showSecrets);
  return out;
}

Json differencesJson(const Configuration& a, const Configuration& b, bool showSecrets) {
  Json out = Json::array();
  for (const ConfigField* f : differingFields(a, b))
    out.push_back(Json{{"field", f->name},
                       {"old", fieldValue(*f, a, showSecrets)},
                       {"new", fieldValue(*f, b, showSecrets)}});
  return out;
}

// Gateways are matched by MAC text, and the first match wins if add() has made several. The
// reference points into the array, so a later entry() or add() that appends can invalidate it.
Json& Report::entry(const device_info& d) {
  const std::string mac = macText(d.protected_info.LAN_node_addr);
  for (Json& g : m_doc["gateways"])
    if (g["mac"] == mac) return g;
  m_doc["gateways"].push_back(gatewayIdentity(d));
  return m_doc["gateways"].back();
}

Json& Report::add(Json identity) {
  m_doc["gateways"].push_back(std::move(identity));
  return m_doc["gateways"].back();
}

// Without --json this does nothing, so json must be set before the first failure that should
// appear in the document. Naming a gateway that has no entry yet creates one.
void Report::note(int code, const std::string& message, const device_info* gateway) {
  if (!json) return;
  Json err{{"code", code},
           {"message", message},
           {"gateway", gateway ? Json(macText(gateway->protected_info.LAN_node_addr)) : Json()}};
  Json& where = gateway ? entry(*gateway) : m_doc;
  if (!where.contains("error")) where["error"] = err;  // the first failure is the status's
}

int Report::fail(int code, const std::string& message, const device_info* gateway) {
  if (gateway)
    std::fprintf(stderr, "vornet: %s: %s\n", gatewayLabel(*gateway).c_str(), message.c_str());
  else
    std::fprintf(stderr, "vornet: %s\n", message.c_str());
  note(code, message, gateway);
  return code;
}

void Report::print() {
  if (!json || m_printed) return;
  // The document is indented by two spaces and non-ASCII text is left unescaped; the replace
  // handler puts U+FFFD where a byte is not valid UTF-8.
  m_printed = true;
  // Every string is UTF-8 already; a stray byte must still not make the document invalid.
  const std::string out = m_doc.dump(2, ' ', false, Json::error_handler_t::replace);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Report::take() {
  m_printed = true;
  return m_doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

Report& report() {
  static Report r;
  return r;
}

}  // namespace vornet
