#pragma once
// The Packet Filter page's rules without widgets: the working list of filter rules with their
// row texts, the three Add groups with their checks in order, the duplicate test and the
// write-back into the record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "core/pages/Refusal.h"

namespace rules {

// filtertype values.
enum FilterKind : std::uint8_t {
  kFilterUnused = 0,
  kFilterMac = 1,
  kFilterLocalIp = 2,
  kFilterRemoteIp = 3,
  kFilterTcpPort = 4,
  kFilterUdpPort = 5,
};
// fwdOrflt values.
inline constexpr std::uint8_t kForward = 1;
inline constexpr std::uint8_t kFilter = 2;

// Control ids that refusals point at.
inline constexpr int kFilterMacFirstId = 1005;  // 1005..1010
inline constexpr int kFilterIpFirstId = 1047;
inline constexpr int kFilterIpLastId = 1048;

class FilterList {
 public:
  static constexpr std::size_t kMaxEntries = kFilterEntries;

  // A group's radio choice: 0 = Filter, 1 = Forward.
  struct MacRequest {
    std::array<std::string, 6> fields;
    int mode = 0;
  };
  struct IpRequest {
    std::uint32_t first = 0;  // host order
    std::uint32_t last = 0;   // host order, read only with range
    bool range = false;
    bool remote = false;  // "To Remote IP"; otherwise "From Local IP"
    int mode = 0;
  };
  struct PortRequest {
    std::string first;
    std::string last;
    bool range = false;
    bool udp = false;
    int mode = 0;
  };
  // Either a refusal, or the rule was appended (then the group's inputs are emptied).
  using Outcome = std::optional<Refusal>;

  // Empties the list, then copies every slot of kind 1 to 5 in slot order (rows upper-cased).
  void load(const Configuration& cfg);
  Outcome addMac(const MacRequest& req);
  Outcome addIp(const IpRequest& req, std::uint32_t sheetLanIp);
  Outcome addPort(const PortRequest& req);
  bool remove(int index);
  void clear();
  // Moves the entries into filter slots 0, 1, ...; from the first unused slot on only filtertype
  // is zeroed.
  void writeBack(Configuration& cfg);

  const std::vector<FilterEntry>& entries() const { return m_entries; }
  const std::vector<std::string>& rows() const { return m_rows; }
  std::size_t size() const { return m_entries.size(); }

  // The row as built; the page upper-cases MAC rows and rows read from the record.
  static std::string rowText(const FilterEntry& e);
  static std::string upper(std::string s);

 private:
  std::optional<Refusal> capacityAndMode(std::uint8_t kind, std::uint8_t fwdOrflt) const;
  bool isDuplicateRange(std::uint8_t kind, std::uint32_t first, std::uint32_t last,
                        bool range) const;
  void append(const FilterEntry& e, bool upperCase);

  std::vector<FilterEntry> m_entries;
  std::vector<std::string> m_rows;
};

}  // namespace rules
