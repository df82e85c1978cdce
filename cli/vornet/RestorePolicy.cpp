/*
 * Decides whether a restore may run and builds the record to write. restoreRefusal() has to be
 * asked first, since restoredRecord() does not look at `force`.
 */
#include "cli/vornet/RestorePolicy.h"

#include <cstdint>
#include <cstring>

#include "config/ConfigValues.h"

namespace vornet {

std::optional<std::string> restoreRefusal(const RestoreMode& mode) {
  if (mode.sharedRecord && mode.exact && !mode.force)
    return "one record restored with --exact onto every gateway gives them all the same LAN "
           "address, name and DHCP pool; add --force to write it so";
  return std::nullopt;
}

bool isPerGatewayField(const ConfigField& f) {
  return f.name == "sys.device_alias" || f.name == "lan_port.ip_addr" ||
         f.name == "lan_port.net_mask" || f.name == "dhcp_opt.DHCP_start_addr" ||
         f.name == "dhcp_opt.DHCP_end_addr";
}

Configuration restoredRecord(const Configuration& saved, const Configuration& target,
                             const RestoreMode& mode) {
  // Starting from the saved copy means that bytes outside the chosen fields come from the file.
  Configuration c = saved;
  if (mode.exact) return c;
  auto* to = reinterpret_cast<std::uint8_t*>(&c);
  const auto* from = reinterpret_cast<const std::uint8_t*>(&target);
  // Offsets count from the start of Configuration, so both records are handled as plain bytes of
  // one layout.
  for (const ConfigField& f : configFields())
    if (isIdentityField(f) || (mode.sharedRecord && isPerGatewayField(f)))
      std::memcpy(to + f.offset, from + f.offset, f.size);
  return c;
}

}  // namespace vornet
