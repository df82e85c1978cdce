/*
 * Keeps an editable copy of the record's filter slots and builds one display row for each. load
 * fills the list, the add methods check a request and append a rule or return the first refusal,
 * and writeBack stores the result and empties the list. Entries and rows are parallel vectors, so
 * one index serves both. filterStr holds a hardware address, an IP address or a port depending on
 * filtertype, and the helpers here must read it the way the add methods write it.
 */
#include "core/pages/FilterList.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/pages/AddressRules.h"
#include "link/Vornet_lib.h"

namespace rules {

namespace {

// Any mode other than 1 counts as Filter.
std::uint8_t fwdOrfltOf(int mode) { return mode == 1 ? kForward : kFilter; }

// Valid for the two IP kinds only: the first octet is stored first and becomes the most
// significant byte, so addresses compare in numeric order.
std::uint32_t firstAddress(const FilterEntry& e) {
  return (std::uint32_t{e.filterStr[0]} << 24) | (std::uint32_t{e.filterStr[1]} << 16) |
         (std::uint32_t{e.filterStr[2]} << 8) | std::uint32_t{e.filterStr[3]};
}

// Ports are stored low byte first, the reverse of addresses: 8080 (0x1F90) is held as 0x90, 0x1F.
std::uint16_t firstPort(const FilterEntry& e) {
  return static_cast<std::uint16_t>(e.filterStr[0] | (e.filterStr[1] << 8));
}

// Leaves focusId at 0, so the focus stays unless the caller sets a control, as addIp does.
Refusal duplicated() { return {"Item is duplicated!", "Duplicated Problem", plat::Icon::Stop}; }

}  // namespace

std::string FilterList::upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Builds a label padded to 18 characters, the mode, then the value in the form its kind calls for.
// A kind outside 1 to 5 gets a blank label and no value.
std::string FilterList::rowText(const FilterEntry& e) {
  static const char* const kLabels[] = {
      "", "[NIC addr]", "[Local IP]", "[Remote IP]", "[Remote TCP Port]", "[Remote UDP PortT]"};
  std::string row = e.filtertype >= 1 && e.filtertype <= 5 ? kLabels[e.filtertype] : "";
  if (row.size() < 18) row.resize(18, ' ');
  row += e.fwdOrflt == kForward ? " <Forward> " : " <Filter> ";
  const unsigned numbers = getU16(e.numbers);
  char buf[64];
  switch (e.filtertype) {
    case kFilterMac:
      std::snprintf(buf, sizeof buf, "%02x-%02x-%02x-%02x-%02x-%02x", e.filterStr[0],
                    e.filterStr[1], e.filterStr[2], e.filterStr[3], e.filterStr[4], e.filterStr[5]);
      row += buf;
      break;
    case kFilterLocalIp:
    case kFilterRemoteIp: {
      const std::uint32_t first = firstAddress(e);
      row += dottedHost(first);
      if (numbers > 1) {
        // The last address is shown by stepping the fourth octet only.
        const std::uint32_t last = (first & 0xFFFFFF00u) | ((first + (numbers - 1)) & 0xFFu);
        row += "  -  " + dottedHost(last);
      }
      break;
    }
    case kFilterTcpPort:
    case kFilterUdpPort: {
      const unsigned first = firstPort(e);
      row += std::to_string(first);
      if (numbers > 1) row += "  -  " + std::to_string((first + numbers - 1) & 0xFFFFu);
      break;
    }
    default:
      break;
  }
  return row;
}

// The one place that adds to the vectors; pushing to both keeps a row at the same index as its
// entry.
void FilterList::append(const FilterEntry& e, bool upperCase) {
  m_entries.push_back(e);
  m_rows.push_back(upperCase ? upper(rowText(e)) : rowText(e));
}

void FilterList::clear() {
  m_entries.clear();
  m_rows.clear();
}

void FilterList::load(const Configuration& cfg) {
  clear();
  // Slots of other kinds are skipped, so gaps in the record close up and a list index need not
  // equal the original slot number.
  for (const FilterEntry& slot : cfg.filter) {
    if (slot.filtertype >= kFilterMac && slot.filtertype <= kFilterUdpPort) append(slot, true);
  }
}

// Checks common to the three groups. Rules of one kind must all share the same mode: once a TCP
// port rule forwards, a filtering TCP port rule is refused, while other kinds remain free to
// differ.
std::optional<Refusal> FilterList::capacityAndMode(std::uint8_t kind, std::uint8_t fwdOrflt) const {
  if (m_entries.size() >= kMaxEntries) return Refusal{"Table Full", "Filter Overflow"};
  for (const FilterEntry& e : m_entries) {
    if (e.filtertype == kind && e.fwdOrflt != fwdOrflt) {
      return Refusal{"Only one type can be set", "Filter Type Error"};
    }
  }
  return std::nullopt;
}

// Tests the ends of the new range against the half-open span of each stored rule of the same kind.
// A stored port 80 with count 3 covers 80 to 82, so a new range 82 to 90 is refused because of its
// first port. last is looked at only when range is set.
bool FilterList::isDuplicateRange(std::uint8_t kind, std::uint32_t first, std::uint32_t last,
                                  bool range) const {
  for (const FilterEntry& e : m_entries) {
    if (e.filtertype != kind) continue;
    const std::uint64_t lo = kind == kFilterLocalIp || kind == kFilterRemoteIp
                                 ? firstAddress(e)
                                 : std::uint64_t{firstPort(e)};
    // 64-bit sums keep lo + count from wrapping for addresses near 255.255.255.255.
    const std::uint64_t count = getU16(e.numbers);
    auto inside = [&](std::uint64_t v) { return v >= lo && v < lo + count; };
    if (inside(first) || (range && inside(last))) return true;
  }
  return false;
}

FilterList::Outcome FilterList::addMac(const MacRequest& req) {
  // Two characters for each field plus a terminator; the zero fill supplies the terminator, so the
  // copy below must stop at two.
  char cells[6][3] = {};
  for (int k = 0; k < 6; ++k) {
    const std::string& f = req.fields[static_cast<std::size_t>(k)];
    for (std::size_t c = 0; c < 2 && c < f.size(); ++c) cells[k][c] = f[c];
  }
  // The result is 0 when all six fields pass, otherwise the 1-based number of the bad one: 3 puts
  // the focus on control 1007. This runs before the capacity check, unlike in addIp and addPort.
  const int bad = CheckMacAddr(cells);
  if (bad != 0) {
    return Refusal{"Illegal Mac Address", "MAC address", plat::Icon::Stop,
                   kFilterMacFirstId + bad - 1, true};
  }
  const std::uint8_t mode = fwdOrfltOf(req.mode);
  if (auto r = capacityAndMode(kFilterMac, mode)) return r;

  // Zeroing the entry first leaves no stray values in bytes this kind does not set.
  FilterEntry e{};
  e.filtertype = kFilterMac;
  e.fwdOrflt = mode;
  for (int k = 0; k < 6; ++k) e.filterStr[k] = static_cast<std::uint8_t>(atoh(cells[k]));
  setU16(e.numbers, 1);
  // Compares all six bytes here because isDuplicateRange reads filterStr as an address or a port.
  for (const FilterEntry& x : m_entries) {
    if (x.filtertype == kFilterMac && std::memcmp(x.filterStr, e.filterStr, 6) == 0) {
      return duplicated();
    }
  }
  append(e, true);
  return std::nullopt;
}

// Checks run from table state to address validity, range, network and duplicates, and the first
// failure decides the message. Nothing is appended until all have passed.
FilterList::Outcome FilterList::addIp(const IpRequest& req, std::uint32_t sheetLanIp) {
  const std::uint8_t kind = req.remote ? kFilterRemoteIp : kFilterLocalIp;
  const std::uint8_t mode = fwdOrfltOf(req.mode);
  if (auto r = capacityAndMode(kind, mode)) return r;

  std::uint32_t first = req.first;
  if (!isUsableIp(first)) {
    return Refusal{"Illegal IP address", "Filter", plat::Icon::Exclamation, kFilterIpFirstId};
  }
  std::uint32_t last = first;
  if (req.range) {
    last = req.last;
    if (!isUsableIp(last)) {
      return Refusal{"Illegal IP address end", "Filter", plat::Icon::Exclamation, kFilterIpLastId};
    }
    // The class serves as the number of leading octets to compare, so a class 3 address must match
    // in three.
    if (!inSameNet(first, last, classOf(first))) {
      return Refusal{"The Range is NOT in the same network", "Network Problem", plat::Icon::Stop,
                     kFilterIpLastId};
    }
    // A range typed backwards is accepted. The swap waits until both ends are checked, so a
    // refusal still points at the edit holding the bad address, and it must precede the unsigned
    // subtraction below, which would wrap.
    if (first > last) std::swap(first, last);
    // numbers is 16 bits wide: a longer range cannot be stored and is not cut short.
    if (last - first + 1 > 0xFFFFu) {
      return Refusal{"IP range is too large (at most 65535 addresses)", "Filter", plat::Icon::Stop,
                     kFilterIpLastId};
    }
  }
  // Testing first is enough for a range, whose ends already share a network. The same answer
  // serves both directions: a local rule needs it true, a remote rule needs it false.
  const bool local = inSameNet(first, sheetLanIp, classOf(sheetLanIp));
  if (!req.remote && !local) {
    return Refusal{
        "The IP address you set is NOT belonged to the same network as your computer is using",
        "Network Problem", plat::Icon::Stop, kFilterIpFirstId};
  }
  if (req.remote && local) {
    return Refusal{"IP address is NOT a WAN IP", "Network Problem", plat::Icon::Stop,
                   kFilterIpFirstId};
  }
  if (isDuplicateRange(kind, first, last, req.range)) {
    Refusal r = duplicated();
    r.focusId = kFilterIpFirstId;
    return r;
  }
  FilterEntry e{};
  e.filtertype = kind;
  e.fwdOrflt = mode;
  e.filterStr[0] = static_cast<std::uint8_t>(first >> 24);
  e.filterStr[1] = static_cast<std::uint8_t>(first >> 16);
  e.filterStr[2] = static_cast<std::uint8_t>(first >> 8);
  e.filterStr[3] = static_cast<std::uint8_t>(first);
  // The count includes both ends and fits 16 bits because longer ranges were refused above.
  setU16(e.numbers, static_cast<std::uint16_t>(last - first + 1));
  append(e, false);
  return std::nullopt;
}

FilterList::Outcome FilterList::addPort(const PortRequest& req) {
  const std::uint8_t kind = req.udp ? kFilterUdpPort : kFilterTcpPort;
  const std::uint8_t mode = fwdOrfltOf(req.mode);
  if (auto r = capacityAndMode(kind, mode)) return r;

  long first = parseDecimal(req.first);
  // Text without leading digits parses as 0, so an empty edit is refused here too.
  if (first <= 0 || first > 65535) {
    return Refusal{"Bad port number", "Filter", plat::Icon::Exclamation};
  }
  long last = first;
  if (req.range) {
    last = parseDecimal(req.last);
    if (last <= 0 || last > 65535) {
      return Refusal{"Bad port number end", "Filter", plat::Icon::Exclamation};
    }
    if (first > last) std::swap(first, last);
  }
  if (isDuplicateRange(kind, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                       req.range)) {
    return duplicated();
  }
  FilterEntry e{};
  e.filtertype = kind;
  e.fwdOrflt = mode;
  e.filterStr[0] = static_cast<std::uint8_t>(first);
  e.filterStr[1] = static_cast<std::uint8_t>(first >> 8);
  // The widest range, 1 to 65535, gives 65535, which still fits the 16-bit count.
  setU16(e.numbers, static_cast<std::uint16_t>(last - first + 1));
  append(e, false);
  return std::nullopt;
}

// Erases the same position from both vectors; an index outside the list changes nothing and
// returns false.
bool FilterList::remove(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return false;
  m_entries.erase(m_entries.begin() + index);
  m_rows.erase(m_rows.begin() + index);
  return true;
}

// Ends the editing session: the list is empty afterwards, so load must run again before further
// edits. Slots past the last entry keep their old bytes apart from filtertype, which is what load
// looks at.
void FilterList::writeBack(Configuration& cfg) {
  std::size_t slot = 0;
  for (; slot < m_entries.size() && slot < kFilterEntries; ++slot)
    cfg.filter[slot] = m_entries[slot];
  for (; slot < kFilterEntries; ++slot) cfg.filter[slot].filtertype = kFilterUnused;
  clear();
}

}  // namespace rules
