// The fleet reads that wait on each gateway (records, users, sessions) with --all: every
// gateway is asked at once, and what comes out is what the runs for one gateway each print, one
// after the other. Thirteen gateways on the virtual LAN, twelve of them answering late.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

constexpr int kDelayedGateways = 12;         // gateways 1..12 in one gatewayd
constexpr int kPageDelayMs = 400;            // every user page of theirs comes this late
constexpr int kSessionWaitMs = 1000;         // what vornet waits for one gateway's session tables
const char kOddMac[] = "00:50:BA:00:00:0D";  // gateway 13: loses what the test says

struct Result {
  int rc = -1;
  std::string out, err;
};

struct Site {
  VirtualLan lan{2};
  TempDir tmp{"vornet-atonce"};

  // gatewayd for gateways 1..12 on host 1 and gateway 13 on host 2, both with frozen clocks
  // (the user lists carry the lease clock) and five users and a few sessions each.
  void start(const std::string& oddFault, int lateCommand = 6, int delayMs = kPageDelayMs) {
    const std::vector<std::string> common{
        "--users", "5", "--freeze-clock", "--tcp-sessions", "3", "--udp-sessions", "2"};
    std::vector<std::string> a{
        VirtualLan::binary("gatewayd"),
        "--index",
        "1",
        "--gateways",
        std::to_string(kDelayedGateways),
        "--fault",
        "delay=" + std::to_string(delayMs) + ",only=" + std::to_string(lateCommand)};
    a.insert(a.end(), common.begin(), common.end());
    std::vector<std::string> b{VirtualLan::binary("gatewayd"), "--index", "13", "--fault",
                               oddFault};
    b.insert(b.end(), common.begin(), common.end());
    const pid_t pa = lan.spawn(VirtualLan::gatewayHost(1), a);
    ASSERT_TRUE(pa > 0 && vtest::waitForUdpPort(pa, 777));
    const pid_t pb = lan.spawn(VirtualLan::gatewayHost(2), b);
    ASSERT_TRUE(pb > 0 && vtest::waitForUdpPort(pb, 777));
  }

  Result vornet(std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/env", "XDG_STATE_HOME=" + tmp.path().string(),
                                  VirtualLan::binary("vornet")};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r;
    r.rc = lan.run("pc", argv, &r.out, 120s, &r.err);
    return r;
  }

  // The same verb for each gateway alone, picked by name (--mac alone would skip the
  // discovery, which a sessions run then notes), all started at once so that the test stays
  // short; each run is a process of its own, as a script would start them.
  std::vector<Result> eachAlone(const std::vector<std::string>& verb,
                                const std::vector<std::string>& macs) {
    std::vector<Result> results(macs.size());
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < macs.size(); ++i)
      runs.emplace_back([&, i] {
        std::vector<std::string> args = verb;
        args.insert(
            args.end(),
            {"--name", "GX-410-" + std::to_string(std::stoi(macs[i].substr(15), nullptr, 16))});
        results[i] = vornet(args);
      });
    for (auto& t : runs) t.join();
    return results;
  }
};

#define SITE_OR_SKIP(var)                                  \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  Site var;                                                \
  ASSERT_TRUE(var.lan.ok()) << var.lan.error()

// The MACs of the "NAME (MAC)" heading lines of a table, in their order.
std::vector<std::string> headingMacs(const std::string& text) {
  std::vector<std::string> macs;
  static const std::regex heading(R"(^GX-410-\d+ \(([0-9A-F:]{17})\)$)");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::smatch m;
    const std::string line = text.substr(at, end - at);
    if (std::regex_match(line, m, heading)) macs.push_back(m[1]);
    at = end + 1;
  }
  return macs;
}

double secondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string macOf(int k) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "00:50:BA:00:00:%02X", k);
  return mac;
}

// The run for all against the runs for one each: the same bytes on stdout and stderr, in the
// order the gateways answered (a gateway without a heading prints nothing on stdout, so it
// may go anywhere), the same JSON document and the same status.
void expectSameAsOneByOne(Site& site, const std::vector<std::string>& verb, const Result& all,
                          const Result& allJson) {
  std::vector<std::string> order = headingMacs(all.out);
  for (int k = 1; k <= kDelayedGateways + 1; ++k)
    if (std::find(order.begin(), order.end(), macOf(k)) == order.end()) order.push_back(macOf(k));
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kDelayedGateways + 1)) << all.out;
  std::vector<Result> alone = site.eachAlone(verb, order);
  std::string out, err;
  int rc = 0;
  for (const Result& r : alone) {
    out += r.out;
    err += r.err;
    if (rc == 0) rc = r.rc;
  }
  EXPECT_EQ(all.out, out);
  EXPECT_EQ(all.err, err);
  EXPECT_EQ(all.rc, rc);

  const json doc = json::parse(allJson.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << allJson.out;
  std::vector<std::string> jsonOrder;
  for (const json& g : doc["gateways"]) jsonOrder.push_back(g["mac"]);
  std::vector<std::string> jsonVerb = verb;
  jsonVerb.push_back("--json");
  std::vector<Result> aloneJson = site.eachAlone(jsonVerb, jsonOrder);
  json expected{{"schema", 1}, {"gateways", json::array()}};
  for (const Result& r : aloneJson) {
    const json one = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(one.is_object()) << r.out;
    ASSERT_EQ(one["gateways"].size(), 1u) << r.out;
    expected["gateways"].push_back(one["gateways"][0]);
  }
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(allJson.rc, rc);
}

}  // namespace

TEST(FleetAtOnce, UserListsOfEveryGatewayArePagedAtOnce) {
  SITE_OR_SKIP(site);
  site.start("loss=1,only=6");  // gateway 13 never answers a user page
  Result all, allJson;
  const double took = secondsOf([&] { all = site.vornet({"users", "--all"}); });
  allJson = site.vornet({"users", "--all", "--json"});
  // Two pages each (five users, then the end page): one after the other, the late pages alone
  // would take this long.
  const double serial = kDelayedGateways * 2 * kPageDelayMs / 1000.0;
  RecordProperty("seconds", std::to_string(took));
  EXPECT_LT(took, serial / 2) << "users --all took " << took << " s";
  ASSERT_EQ(all.rc, 4) << all.err;
  EXPECT_NE(all.err.find("vornet: GX-410-13 (00:50:BA:00:00:0D): user list incomplete: the "
                         "paging gave up\n"),
            std::string::npos)
      << all.err;
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'),
            (kDelayedGateways + 1) * 3 + kDelayedGateways * 5)
      << all.out;  // heading, column titles and count line each; five users each but one
  expectSameAsOneByOne(site, {"users"}, all, allJson);
}

TEST(FleetAtOnce, SessionTablesOfEveryGatewayAreAskedForAtOnce) {
  SITE_OR_SKIP(site);
  site.start("loss=1,only=12");  // gateway 13 sends no session table
  Result all, allJson;
  const double took = secondsOf([&] { all = site.vornet({"sessions", "--all"}); });
  allJson = site.vornet({"sessions", "--all", "--json"});
  const double serial = (kDelayedGateways + 1) * kSessionWaitMs / 1000.0;
  RecordProperty("seconds", std::to_string(took));
  EXPECT_LT(took, serial / 2) << "sessions --all took " << took << " s";
  ASSERT_EQ(all.rc, 8) << all.err;
  EXPECT_NE(all.err.find("vornet: GX-410-13 (00:50:BA:00:00:0D): no session table arrived\n"),
            std::string::npos)
      << all.err;
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), kDelayedGateways * (1 + 5 + 1))
      << all.out;  // heading, three TCP and two UDP sessions, the summary
  const json doc = json::parse(allJson.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << allJson.out;
  ASSERT_EQ(doc["gateways"].size(), static_cast<std::size_t>(kDelayedGateways + 1));
  bool oddFailed = false;
  for (const json& g : doc["gateways"])
    if (g["mac"] == kOddMac) oddFailed = g.contains("error") && g["error"]["code"] == 8;
  EXPECT_TRUE(oddFailed) << allJson.out;
  expectSameAsOneByOne(site, {"sessions"}, all, allJson);
}

TEST(FleetAtOnce, RecordsOfEveryGatewayAreReadAtOnce) {
  SITE_OR_SKIP(site);
  // Records 800 ms late (re-sent meanwhile, as the main view re-sends); gateway 13 never
  // sends its record, which costs its eight re-sends.
  constexpr int kRecordDelayMs = 800, kGiveUpMs = 9 * 200, kSettleMs = 100;
  site.start("loss=1,only=2", 2, kRecordDelayMs);
  const auto readAll = [&] { return site.vornet({"config", "get", "--all", "--json", "--quiet"}); };
  Result all;
  const double took = secondsOf([&] { all = readAll(); });
  // One after the other, the late records, each read's wait for a second answer and the
  // silent gateway's re-sends alone would take this long.
  const double serial = (kDelayedGateways * (kRecordDelayMs + kSettleMs) + kGiveUpMs) / 1000.0;
  RecordProperty("seconds", std::to_string(took));
  EXPECT_LT(took, serial / 2) << "config get --all took " << took << " s";
  ASSERT_EQ(all.rc, 8) << all.err;
  EXPECT_NE(all.err.find("vornet: GX-410-13 (00:50:BA:00:00:0D): No response! (no answer to the "
                         "configuration read)\n"),
            std::string::npos)
      << all.err;
  const json doc = json::parse(all.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << all.out;
  std::vector<std::string> order;
  for (const json& g : doc["gateways"]) order.push_back(g["mac"]);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kDelayedGateways + 1)) << all.out;
  json expected{{"schema", 1}, {"gateways", json::array()}};
  std::string err;
  for (const Result& r : site.eachAlone({"config", "get", "--json", "--quiet"}, order)) {
    const json one = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(one.is_object()) << r.out;
    ASSERT_EQ(one["gateways"].size(), 1u) << r.out;
    expected["gateways"].push_back(one["gateways"][0]);
    err += r.err;
  }
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(all.err, err);
}
