// The configuration pages' rules without widgets: a record of any content loaded into the
// Virtual Server and Packet Filter lists and the static routes, Add requests of any content,
// removals, and the write-back. Invariants: a list never exceeds its slots, rows exist for
// every entry, and what is written back loads again as the same entries.
//
// Input: [508-byte record] then steps of [kind][payload]; kind % 6 picks the step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/Configuration.h"
#include "core/pages/AddressRules.h"
#include "core/pages/FilterList.h"
#include "core/pages/StaticRoutes.h"
#include "core/pages/VirtualServerList.h"
#include "fuzz/FuzzInput.h"

namespace {

template <typename E>
bool sameEntries(const std::vector<E>& a, const std::vector<E>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(E)) == 0);
}

void checkRefusal(const std::optional<rules::Refusal>& r) {
  if (r && (r->text.empty() || r->caption.empty())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kConfigurationSize) return 0;
  Configuration cfg;
  std::memcpy(&cfg, data, sizeof cfg);
  FuzzInput in(data + sizeof cfg, size - sizeof cfg);

  rules::VirtualServerList vs;
  rules::FilterList fl;
  vs.load(cfg);
  fl.load(cfg);
  checkRefusal(rules::StaticRoutes::validate(rules::StaticRoutes::read(cfg)));
  const std::uint32_t sheetLanIp = 0xC0A80001u;

  for (int steps = 0; !in.empty() && steps < 64; ++steps) {
    const std::uint8_t kind = in.u8();
    switch (kind % 6) {
      case 0: {
        rules::VirtualServerList::AddRequest r;
        r.localServer = (kind & 8) ? in.u32() : 0xC0A80000u | in.u8();
        r.byPort = kind & 16;
        r.appIndex = in.u8() % static_cast<int>(rules::vsAppTable.size());
        r.range = kind & 32;
        r.firstPort = in.text(12);
        r.lastPort = in.text(12);
        r.type = (kind & 64) ? rules::kVsUdp : rules::kVsTcp;
        checkRefusal(vs.add(r, sheetLanIp).refusal);
        break;
      }
      case 1: {
        rules::FilterList::MacRequest r;
        for (std::string& f : r.fields) f = in.text(4);
        r.mode = (kind >> 3) & 1;
        checkRefusal(fl.addMac(r));
        break;
      }
      case 2: {
        rules::FilterList::IpRequest r;
        r.first = (kind & 8) ? in.u32() : 0xC0A80000u | in.u8();
        r.last = (kind & 16) ? in.u32() : 0xC0A80000u | in.u8();
        r.range = kind & 32;
        r.remote = kind & 64;
        r.mode = (kind >> 7) & 1;
        checkRefusal(fl.addIp(r, sheetLanIp));
        break;
      }
      case 3: {
        rules::FilterList::PortRequest r;
        r.first = in.text(12);
        r.last = in.text(12);
        r.range = kind & 8;
        r.udp = kind & 16;
        r.mode = (kind >> 5) & 1;
        checkRefusal(fl.addPort(r));
        break;
      }
      case 4:
        if (kind & 8)
          vs.remove(static_cast<int>(in.u8()) - 2);
        else
          fl.remove(static_cast<int>(in.u8()) - 2);
        break;
      case 5: {
        std::array<rules::StaticRoute, 2> routes;
        for (rules::StaticRoute& r : routes) r = {in.u32(), in.u32(), in.u32()};
        checkRefusal(rules::StaticRoutes::validate(routes));
        rules::StaticRoutes::write(cfg, routes);
        auto back = rules::StaticRoutes::read(cfg);
        for (int i = 0; i < 2; ++i)
          if (back[i].dest != routes[i].dest || back[i].mask != routes[i].mask ||
              back[i].gateway != routes[i].gateway)
            std::abort();
        rules::parseDecimal(in.text(24));
        const std::uint32_t a = in.u32(), b = in.u32();
        rules::inSameNet(a, b, in.u8() % 5);
        if (rules::classOf(a) < 1 || rules::classOf(a) > 4) std::abort();
        rules::isUsableIp(a);
        if (rules::dottedHost(a).size() > 15) std::abort();
        break;
      }
    }
    if (vs.size() > rules::VirtualServerList::kMaxEntries ||
        fl.size() > rules::FilterList::kMaxEntries || fl.rows().size() != fl.size())
      std::abort();
  }

  // What is written back loads again as the same entries (writing back empties the lists).
  const auto vsBefore = vs.entries();
  const auto flBefore = fl.entries();
  vs.writeBack(cfg, (size & 1) != 0, 0xC0A80002u);
  fl.writeBack(cfg);
  rules::VirtualServerList vs2;
  rules::FilterList fl2;
  vs2.load(cfg);
  fl2.load(cfg);
  if (!sameEntries(vsBefore, vs2.entries()) || !sameEntries(flBefore, fl2.entries())) std::abort();
  return 0;
}
