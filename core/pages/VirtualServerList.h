#pragma once
// The Virtual Server page's rules without widgets: the built-in application table, the working
// list of port forwards, the checks of Add in their order, the row texts and the write-back into
// the record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "core/pages/Refusal.h"

namespace rules {

inline constexpr int kVsTcp = 0;
inline constexpr int kVsUdp = 1;

// One port entry of a known application: last 0 means a single port.
struct vsAppPort {
  std::int32_t type;  // kVsTcp / kVsUdp
  std::int32_t first;
  std::int32_t last;
};

// A known application: up to six port entries, added together by name.
struct vsApp {
  char name[21];  // at most 20 characters
  std::int32_t count;
  vsAppPort entries[6];
};

extern const std::array<vsApp, 15> vsAppTable;

// Control ids the refusals point the focus at.
inline constexpr int kVsLocalServerId = 1030;

class VirtualServerList {
 public:
  static constexpr std::size_t kMaxEntries = kVirtualServerEntries;

  // What Add reads from the page's controls.
  struct AddRequest {
    std::uint32_t localServer = 0;  // host order
    bool byPort = false;            // "By Port Number " checked; otherwise by name
    int appIndex = 0;               // row of vsAppTable (by name)
    bool range = false;             // Range chosen (by port)
    std::string firstPort;
    std::string lastPort;
    int type = kVsTcp;  // by port
  };
  struct AddOutcome {
    std::optional<Refusal> refusal;
    std::size_t added = 0;    // entries appended (by name, some may precede a refusal)
    bool clearPorts = false;  // empty both port edits
  };

  // Empties the list, then copies every slot whose port_virtual is not 0, in slot order.
  void load(const Configuration& cfg);
  // Add, with every check in order; sheetLanIp is the LAN address in host order.
  AddOutcome add(const AddRequest& req, std::uint32_t sheetLanIp);
  // Removes entry `index`; false when there is no such entry.
  bool remove(int index);
  void clear() { m_entries.clear(); }
  // Moves the entries into VirtualServers slots 0, 1, ...; from the first unused slot on only
  // port_virtual is zeroed. Sets or clears the DMZ bit; stores dmzHost only when dmzOn.
  void writeBack(Configuration& cfg, bool dmzOn, std::uint32_t dmzHostIp);

  // A (first port, type) pair already forwarded: only first ports are compared.
  bool isOccupied(std::uint16_t port, int type) const;

  const std::vector<VirtualServerEntry>& entries() const { return m_entries; }
  std::size_t size() const { return m_entries.size(); }

  // The three columns of a row: "Port#", "Local Server", "Type".
  static std::array<std::string, 3> rowText(const VirtualServerEntry& e);
  static VirtualServerEntry makeEntry(std::uint16_t firstPort, std::uint16_t count, int type,
                                      std::uint32_t serverHostOrder);

 private:
  std::vector<VirtualServerEntry> m_entries;
};

}  // namespace rules
