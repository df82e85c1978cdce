// The device registry: 30 static slots and the list of the slots in use, in answer order.
#include "link/Vornet_lib.h"

#include <cstdio>
#include <cstring>

#include "link/LinkInternal.h"
#include "link/NetInterfaces.h"

using namespace vornet::link;

// A list element. Elements come from a static pool of their own, so a position that a worker
// still holds after the list was emptied points at a dead element, never at freed memory.
struct VornetListPosition {
  VornetListPosition* next = nullptr;
  device_info* slot = nullptr;
  bool used = false;
};

namespace {

device_info g_slots[DEVICE_SLOTS];
// Beside each slot, where its reply came in; device_info keeps its wire layout.
DeviceArrival g_arrivals[DEVICE_SLOTS];
VornetListPosition g_nodes[DEVICE_SLOTS];
VornetListPosition* g_head = nullptr;
VornetListPosition* g_tail = nullptr;
int g_count = 0;
// A distinct device answered while all 30 slots were in use; cleared with the list.
bool g_overflow = false;

// The checksum field doubles as the in-use mark, so a free slot is one whose first two checksum
// bytes are both zero.
bool slotInUse(const device_info& d) {
  return d.protected_info.chksum[0] != 0 || d.protected_info.chksum[1] != 0;
}
void markSlot(device_info& d, bool inUse) {
  std::memset(d.protected_info.chksum, inUse ? 0xFF : 0, sizeof d.protected_info.chksum);
}

// The pointer difference is the index: &g_slots[3] gives g_arrivals[3]. The pointer must lie
// inside g_slots; a copied record has no arrival here.
const DeviceArrival& arrivalOfSlot(const device_info* slot) { return g_arrivals[slot - g_slots]; }

// All three fields must match. The alias is compared over its whole field, so bytes after a
// terminator count too.
bool sameIdentity(const device_info& e, const device_info& dev) {
  return std::memcmp(e.lan_port.ip_addr, dev.lan_port.ip_addr, sizeof dev.lan_port.ip_addr) == 0 &&
         std::memcmp(e.protected_info.LAN_node_addr, dev.protected_info.LAN_node_addr,
                     sizeof dev.protected_info.LAN_node_addr) == 0 &&
         std::memcmp(e.sys.device_alias, dev.sys.device_alias, sizeof dev.sys.device_alias) == 0;
}

bool known(const DeviceArrival& a) { return a.ifIndex != 0 || a.localAddr != 0; }

// Del_deviceList nulls next, so a walk holding an emptied element gets that slot once more and
// then ends, unless the element has been reused.
device_info* nextLocked(POSITION* pos) {
  VornetListPosition* node = *pos;
  if (!node) return nullptr;
  *pos = node->next;
  return node->slot;
}

}  // namespace

namespace vornet::link {

bool lookUpDevListLocked(const device_info& dev) {
  for (VornetListPosition* n = g_head; n; n = n->next)
    if (sameIdentity(*n->slot, dev)) return true;
  return false;
}

bool arrivalOfLocked(const device_info& dev, DeviceArrival* out) {
  for (VornetListPosition* n = g_head; n; n = n->next) {
    if (!sameIdentity(*n->slot, dev)) continue;
    const DeviceArrival& a = arrivalOfSlot(n->slot);
    // The first identity match decides; a later duplicate with a known arrival is not looked for.
    if (!known(a)) return false;
    *out = a;
    return true;
  }
  return false;
}

bool arrivalOfPeerLocked(std::uint32_t addr, DeviceArrival* out) {
  for (VornetListPosition* n = g_head; n; n = n->next) {
    const DeviceArrival& a = arrivalOfSlot(n->slot);
    // Stricter than known(): an entry with only a local address is passed over, because an
    // interface index is required here.
    if (!known(a) || a.ifIndex == 0) continue;
    if (a.fromAddr == addr || std::memcmp(n->slot->lan_port.ip_addr, &addr, 4) == 0) {
      *out = a;
      return true;
    }
  }
  return false;
}

// Does not look for duplicates; a caller that wants distinct entries runs lookUpDevListLocked
// first under the same lock hold.
void addToDevListLocked(const device_info& dev, const DeviceArrival* arrival) {
  device_info* slot = nullptr;
  for (auto& s : g_slots)
    if (!slotInUse(s)) {
      slot = &s;
      break;
    }
  VornetListPosition* node = nullptr;
  for (auto& n : g_nodes)
    if (!n.used) {
      node = &n;
      break;
    }
  // No element is left only when slots were freed with the list still full (Cls_devices alone).
  if (!slot || !node) {
    g_overflow = true;
    return;
  }
  std::memcpy(slot, &dev, sizeof dev);
  // Must follow the copy, which brings dev's own checksum: zeros there would make the slot look
  // free, and the next add would overwrite it.
  markSlot(*slot, true);
  // Emptying the list leaves g_arrivals untouched, so a null arrival must reset the entry or the
  // slot's previous device would lend it its route.
  g_arrivals[slot - g_slots] = arrival ? *arrival : DeviceArrival{};
  node->used = true;
  node->slot = slot;
  node->next = nullptr;
  if (g_tail)
    g_tail->next = node;
  else
    g_head = node;
  g_tail = node;
  ++g_count;
}

}  // namespace vornet::link

// The mutex is not recursive, so code already holding linkMutex() must call addToDevListLocked
// instead. dev must point to a full record.
void AddToDevList(const device_info* dev) {
  device_info copy;
  std::memcpy(&copy, dev, sizeof copy);
  std::lock_guard lock(linkMutex());
  addToDevListLocked(copy, nullptr);
}

bool LookUpDevList(const device_info* dev) {
  device_info copy;
  std::memcpy(&copy, dev, sizeof copy);
  std::lock_guard lock(linkMutex());
  return lookUpDevListLocked(copy);
}

void Del_deviceList() {
  std::lock_guard lock(linkMutex());
  // Has to run before the loop, while the list and its arrivals can still be searched.
  keepSelectedRouteLocked();
  for (VornetListPosition* n = g_head; n;) {
    // Read before next is cleared below, otherwise the loop would stop after the first element.
    VornetListPosition* next = n->next;
    markSlot(*n->slot, false);
    n->used = false;
    n->next = nullptr;
    n = next;
  }
  g_head = g_tail = nullptr;
  g_count = 0;
  g_overflow = false;
}

// The whole list is walked even after a match: if the kept source is A, an entry from A sets 1,
// but a later one with the same MAC from B still returns -1. Without a kept source address, a MAC
// match alone gives 1.
int selectedGatewayBack() {
  std::lock_guard lock(linkMutex());
  const std::uint8_t* mac = ThisDevice_mem.protected_info.LAN_node_addr;
  DeviceArrival kept;
  const bool haveKept = keptRouteLocked(mac, &kept) && kept.fromAddr != 0;
  int back = 0;
  for (VornetListPosition* n = g_head; n; n = n->next) {
    if (std::memcmp(n->slot->protected_info.LAN_node_addr, mac, 6) != 0) continue;
    const DeviceArrival& a = arrivalOfSlot(n->slot);
    if (haveKept && known(a) && a.fromAddr != kept.fromAddr) return -1;
    back = 1;
  }
  return back;
}

// Clears only the slot marks and the last route; the list, its count and the overflow flag stay
// until Del_deviceList.
void Cls_devices() {
  std::lock_guard lock(linkMutex());
  for (auto& s : g_slots) markSlot(s, false);
  forgetLastRouteLocked();
}

POSITION deviceList_GetHeadPos() {
  std::lock_guard lock(linkMutex());
  return g_head;
}

device_info* deviceList_GetNext(POSITION* pos) {
  std::lock_guard lock(linkMutex());
  return nextLocked(pos);
}

int deviceList_Count() {
  std::lock_guard lock(linkMutex());
  return g_count;
}

device_info* GetCurDevice(unsigned int index) {
  std::lock_guard lock(linkMutex());
  // This bound also keeps the walk off null: with a count of 3, index 2 takes two steps to the
  // last element, and index 3 is refused.
  if (index >= static_cast<unsigned>(g_count)) return nullptr;
  VornetListPosition* n = g_head;
  while (index-- > 0) n = n->next;
  return n->slot;
}

int copyDeviceList(device_info* out, int max) {
  std::lock_guard lock(linkMutex());
  int k = 0;
  // A max of zero or less copies nothing. The copies carry the 0xFF in-use mark where the device's
  // checksum was.
  for (VornetListPosition* n = g_head; n && k < max; n = n->next) out[k++] = *n->slot;
  return k;
}

bool deviceArrival(unsigned int index, DeviceArrival* out) {
  std::lock_guard lock(linkMutex());
  if (index >= static_cast<unsigned>(g_count)) return false;
  VornetListPosition* n = g_head;
  while (index-- > 0) n = n->next;
  const DeviceArrival& a = arrivalOfSlot(n->slot);
  if (!known(a)) return false;
  *out = a;
  return true;
}

int deviceListIncomplete(char* text, int size) {
  bool overflow;
  {
    std::lock_guard lock(linkMutex());
    overflow = g_overflow;
  }
  // A null text or a size of zero skips only the message; the result is still returned.
  if (text && size > 0)
    std::snprintf(text, static_cast<std::size_t>(size), "%s",
                  overflow ? "more than 30 devices answered: the list is incomplete" : "");
  return overflow ? 1 : 0;
}
