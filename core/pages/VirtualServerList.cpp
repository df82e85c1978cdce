/*
 * Keeps an editable list of port forwarding entries, loaded from the record and written back with
 * the DMZ setting. add takes either typed ports or a row of the application table, which can
 * produce several entries at once. Both ways share the capacity and server address checks and then
 * test each first port against the list. A port_virtual of 0 marks a free slot in the record, so
 * an entry in the list needs a nonzero port.
 */
#include "core/pages/VirtualServerList.h"

#include <utility>

#include "core/pages/AddressRules.h"

namespace rules {

// A last port of 0 means a single port. count must match the filled entries, because add uses it
// both to reserve room and to loop. appIndex is a position in this table, so reordering rows
// changes what a given index adds.
const std::array<vsApp, 15> vsAppTable = {{
    {"AOE (DirectX6.0)", 3, {{kVsTcp, 2300, 2400}, {kVsTcp, 47624, 0}, {kVsUdp, 2300, 2400}}},
    {"Cu-SeeMe", 3, {{kVsUdp, 7648, 0}, {kVsTcp, 7648, 0}, {kVsUdp, 24032, 0}}},
    {"DNS", 1, {{kVsUdp, 53, 0}}},
    {"FTP", 1, {{kVsTcp, 21, 0}}},
    {"GOPHER", 1, {{kVsTcp, 70, 0}}},
    {"HTTP", 1, {{kVsTcp, 80, 0}}},
    {"HTTP8080", 1, {{kVsTcp, 8080, 0}}},
    {"HTTPS", 1, {{kVsTcp, 443, 0}}},
    {"IPhone 5.0", 1, {{kVsTcp, 22555, 0}}},
    {"NEWS", 1, {{kVsTcp, 119, 0}}},
    {"NetMeeting", 2, {{kVsTcp, 1503, 0}, {kVsTcp, 1720, 0}}},
    {"PCAnyWhere", 4, {{kVsUdp, 22, 0}, {kVsUdp, 5632, 0}, {kVsTcp, 5631, 0}, {kVsTcp, 65301, 0}}},
    {"POP3", 1, {{kVsTcp, 110, 0}}},
    {"SMTP", 2, {{kVsTcp, 25, 0}, {kVsTcp, 113, 0}}},
    {"TELNET", 1, {{kVsTcp, 23, 0}}},
}};

namespace {

const char* const kCaption = "Virtual server";

Refusal occupied() { return {"Port is occupied.", kCaption, plat::Icon::Exclamation, 0, false}; }

}  // namespace

// Free slots are skipped, so the list is contiguous even when the record has gaps.
void VirtualServerList::load(const Configuration& cfg) {
  m_entries.clear();
  for (const VirtualServerEntry& slot : cfg.VirtualServers) {
    if (getU16(slot.port_virtual) != 0) m_entries.push_back(slot);
  }
}

// Port and type must both match, so TCP 7648 and UDP 7648 can stand side by side, as the Cu-SeeMe
// row needs.
bool VirtualServerList::isOccupied(std::uint16_t port, int type) const {
  for (const VirtualServerEntry& e : m_entries) {
    if (getU16(e.port_virtual) == port && getU16(e.type) == type) return true;
  }
  return false;
}

// The server port equals the virtual port, so forwarding keeps the port number. Fields not set
// here are zero.
VirtualServerEntry VirtualServerList::makeEntry(std::uint16_t firstPort, std::uint16_t count,
                                                int type, std::uint32_t serverHostOrder) {
  VirtualServerEntry e{};
  setU16(e.port_virtual, firstPort);
  setU16(e.portnum, count);
  setU16(e.port_server, firstPort);
  setIp(e.ipaddr_server, serverHostOrder);
  setU16(e.type, static_cast<std::uint16_t>(type));
  return e;
}

VirtualServerList::AddOutcome VirtualServerList::add(const AddRequest& req,
                                                     std::uint32_t sheetLanIp) {
  AddOutcome out;
  // The record has twelve slots: an application whose entries do not all fit is refused whole,
  // before anything is added.
  std::size_t needed = 1;
  // Stays null for a request by port; the loop at the end is reached only after it has been set.
  const vsApp* app = nullptr;
  if (!req.byPort) {
    // An index outside the table returns an empty outcome: no refusal and added at 0.
    if (req.appIndex < 0 || req.appIndex >= static_cast<int>(vsAppTable.size())) return out;
    app = &vsAppTable[static_cast<std::size_t>(req.appIndex)];
    needed = static_cast<std::size_t>(app->count);
  }
  // An application of three entries fits when nine are present (12 in all) but is refused with
  // ten.
  if (m_entries.size() + needed > kMaxEntries) {
    out.refusal = Refusal{"Table Full", "Overflow", plat::Icon::Stop, 0, false};
    return out;
  }
  if (!isUsableIp(req.localServer)) {
    out.refusal = Refusal{"Bad IP address of local server", kCaption, plat::Icon::Exclamation,
                          kVsLocalServerId, false};
    return out;
  }
  // The sheet's LAN address supplies the class, and with it the number of leading octets that must
  // match.
  if (!inSameNet(req.localServer, sheetLanIp, classOf(sheetLanIp))) {
    out.refusal = Refusal{
        "The IP address you set is NOT belonged to the same network as your computer is using",
        "Network Problem", plat::Icon::Stop, kVsLocalServerId, false};
    return out;
  }

  if (req.byPort) {
    long first = parseDecimal(req.firstPort);
    // Empty or non-numeric text parses as 0 and is refused here with the out-of-range values.
    if (first <= 0 || first > 65535) {
      out.refusal = Refusal{"Invalid port number", kCaption, plat::Icon::Exclamation, 0, false};
      return out;
    }
    long last = first;
    if (req.range) {
      last = parseDecimal(req.lastPort);
      if (last <= 0 || last > 65535) {
        out.refusal =
            Refusal{"Invalid port number end", kCaption, plat::Icon::Exclamation, 0, false};
        return out;
      }
      // Ports typed in reverse are swapped, which keeps the count below positive.
      if (first > last) std::swap(first, last);
    }
    const auto port = static_cast<std::uint16_t>(first);
    if (isOccupied(port, req.type)) {
      out.refusal = occupied();
      return out;
    }
    // The count includes both ends: 2300 to 2400 gives 101, and the widest range gives 65535,
    // which fits 16 bits.
    m_entries.push_back(
        makeEntry(port, static_cast<std::uint16_t>(last - first + 1), req.type, req.localServer));
    out.added = 1;
    // Set only when typed ports were accepted; a refusal leaves it alone.
    out.clearPorts = true;
    return out;
  }

  // Entries appended before an occupied port is met stay in the list, so added can be above 0
  // together with a refusal. Each new entry also takes part in the check of the next.
  for (int i = 0; i < app->count; ++i) {
    const vsAppPort& p = app->entries[i];
    const auto port = static_cast<std::uint16_t>(p.first);
    const int count = p.last != 0 ? p.last - p.first + 1 : 1;
    if (isOccupied(port, p.type)) {
      out.refusal = occupied();
      return out;
    }
    m_entries.push_back(
        makeEntry(port, static_cast<std::uint16_t>(count), p.type, req.localServer));
    ++out.added;
  }
  return out;
}

bool VirtualServerList::remove(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return false;
  m_entries.erase(m_entries.begin() + index);
  return true;
}

// Empties the list after storing it, so load must run before the next edit. Slots past the last
// entry only lose their port_virtual. With the DMZ off its flag is cleared, but the stored host
// address is left as it was.
void VirtualServerList::writeBack(Configuration& cfg, bool dmzOn, std::uint32_t dmzHostIp) {
  std::size_t slot = 0;
  for (; slot < m_entries.size() && slot < kVirtualServerEntries; ++slot) {
    cfg.VirtualServers[slot] = m_entries[slot];
  }
  for (; slot < kVirtualServerEntries; ++slot) setU16(cfg.VirtualServers[slot].port_virtual, 0);
  m_entries.clear();
  if (dmzOn) {
    setBit(cfg.mgmt_flag, kMgmtBitDmz);
    setIp(cfg.dmzHost.HostIP, dmzHostIp);
  } else {
    clearBit(cfg.mgmt_flag, kMgmtBitDmz);
  }
}

std::array<std::string, 3> VirtualServerList::rowText(const VirtualServerEntry& e) {
  const unsigned first = getU16(e.port_virtual);
  const unsigned count = getU16(e.portnum);
  std::string port = std::to_string(first);
  // A port has at most five digits, so padding to eight leaves position 6 free for the dash: 2300
  // to 2400 reads "2300  - 2400".
  if (port.size() < 8) port.resize(8, ' ');
  if (count > 1) {
    port[6] = '-';
    port.resize(8);
    port += std::to_string(first + count - 1);
  }
  // Any nonzero type is shown as UDP.
  return {port, dottedHost(getIp(e.ipaddr_server)), getU16(e.type) != 0 ? "UDP" : "TCP"};
}

}  // namespace rules
