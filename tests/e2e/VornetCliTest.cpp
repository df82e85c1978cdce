// vornet (through Vornet_lib) against simulated gateways on the virtual LAN.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VirtualLan.h"

using namespace std::chrono_literals;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Ties a virtual LAN to the two things the tests do on it: start simulated gateways on numbered
// hosts and run the command line tool from the PC.
struct Lan {
  VirtualLan lan;
  explicit Lan(int hosts) : lan(hosts) {}

  void gateway(int host, std::vector<std::string> args) {
    // A fatal failure here returns from this helper alone; the calling test carries on and fails
    // at its own checks.
    ASSERT_GT(lan.startGateway(host, args), 0);
  }
  // Runs vornet in the PC namespace; returns its exit status, output in *out.
  int vornet(std::vector<std::string> args, std::string* out, std::string* err = nullptr) {
    // The arguments are taken by value, so putting the program path in front leaves the caller's
    // list alone.
    args.insert(args.begin(), VirtualLan::binary("vornet"));
    std::string ignored;
    return lan.run("pc", args, out, 60s, err ? err : &ignored);
  }
};

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which has to
// be the test body. It also declares why_, so it can be used once per scope.
#define LAN_OR_SKIP(var, hosts)                            \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  Lan var(hosts);                                          \
  ASSERT_TRUE(var.lan.ok()) << var.lan.error()

}  // namespace

TEST(VornetCli, DiscoverFindsTwoGateways) {
  LAN_OR_SKIP(net, 2);
  net.gateway(1, {});
  net.gateway(2, {"--name", "Office \"east\"", "--fw-version", "2.05"});
  std::string out;
  ASSERT_EQ(net.vornet({"discover", "--json"}, &out), 0);
  EXPECT_EQ(countOf(out, "\"name\""), 2) << out;
  for (
      const auto& want :
      {R"({"mac": "00:50:BA:00:00:01", "ip": "192.168.0.1", "name": "GX-410-1", "firmware": "1.10"})",
       R"({"mac": "00:50:BA:00:00:02", "ip": "192.168.0.2", "name": "Office \"east\"", "firmware": "2.05"})"}) {
    bool found = false;
    const auto doc = nlohmann::ordered_json::parse(out);
    // Compares whole objects, so an extra, missing or differing key is a mismatch, and
    // ordered_json makes key order count as well. The position of a gateway in the list does not
    // matter.
    for (const auto& g : doc["gateways"]) found = found || g == nlohmann::ordered_json::parse(want);
    EXPECT_TRUE(found) << want << "\n" << out;
  }

  out.clear();
  ASSERT_EQ(net.vornet({"discover"}, &out), 0);
  EXPECT_NE(out.find("GX-410-1              192.168.0.1      00:50:BA:00:00:01  1.10\n"),
            std::string::npos)
      << out;
}

// One simulator process plays 35 gateways; the 30 names expected mean that five of them are left
// out without an error status.
TEST(VornetCli, ThirtyFiveGatewaysLeaveTheThirtyTheRegistryHolds) {
  LAN_OR_SKIP(net, 1);
  net.gateway(1, {"--gateways", "35"});
  std::string out;
  ASSERT_EQ(net.vornet({"discover", "--json"}, &out), 0);
  EXPECT_EQ(countOf(out, "\"name\""), 30) << out;
}

TEST(VornetCli, FortyUsersArePagedCompletelyInOrder) {
  LAN_OR_SKIP(net, 1);
  net.gateway(1, {"--users", "40", "--freeze-clock", "--lease-clock", "7200"});
  std::string out;
  ASSERT_EQ(net.vornet({"users", "--json"}, &out), 0);
  EXPECT_EQ(countOf(out, "\"name\": \"host-"), 40) << out;
  std::size_t last = 0;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "\"host-%02d\"", i);
    auto p = out.find(name);
    ASSERT_NE(p, std::string::npos) << name;
    // Each name must start after the one before it, which proves the order across page borders and
    // not just that all 40 names are present.
    EXPECT_GT(p, last) << name << " out of order";
    last = p;
  }
  const auto gw = nlohmann::ordered_json::parse(out)["gateways"][0];
  EXPECT_EQ(gw["lease_clock"], 7200) << out;
  EXPECT_EQ(gw["complete"], true) << out;
  // Picks one user to check field by field. The lease clock is set to 7200 and frozen, so
  // lease_end can be compared with the fixed value 9000.
  EXPECT_EQ(
      gw["users"][2],
      nlohmann::ordered_json::parse(
          R"({"name": "host-02", "ip": "192.168.0.102", "mac": "00:16:3E:01:00:02", "flags": 1, "lease_end": 9000, "valid": 1})"))
      << out;
}

TEST(VornetCli, ReplyFaultsAsAsked) {
  LAN_OR_SKIP(net, 5);
  // Each gateway host runs one fault; the PC asks all of them at once.
  net.gateway(1, {"--fault", "silent"});
  net.gateway(2, {"--fault", "bad-magic"});
  net.gateway(3, {"--fault", "truncate=97"});  // one byte short of a discovery reply
  net.gateway(4, {"--fault", "dup=3,delay=250"});
  net.gateway(5, {"--fault", "loss=0.5", "--seed", "3"});
  std::string out;
  ASSERT_EQ(net.vornet({"discover", "--json", "--rounds", "8"}, &out), 0);
  // Of the five, the silent, bad-magic and truncated gateways add nothing. The one sending
  // duplicates must appear once and the lossy one must get through within the 8 rounds, which
  // makes two.
  EXPECT_EQ(countOf(out, "\"name\""), 2) << out;
  EXPECT_NE(out.find("GX-410-4"), std::string::npos) << out;
  EXPECT_NE(out.find("GX-410-5"), std::string::npos) << out;
}

TEST(VornetCli, SilentGatewayIsReportedAsNoAnswer) {
  LAN_OR_SKIP(net, 1);
  net.gateway(1, {"--fault", "silent"});
  std::string out, err;
  // Finding nothing is a failure with status 1, and its message goes to the error stream, leaving
  // standard output empty.
  EXPECT_EQ(net.vornet({"discover"}, &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "vornet: no gateway answered\n");
}

TEST(VornetCli, UserPagingSurvivesDuplicatesAndDropsCutPages) {
  LAN_OR_SKIP(net, 2);
  // Repeated pages must not add their users again: the total stays 40.
  net.gateway(1, {"--users", "40", "--fault", "only=6,dup=2"});
  // A full page is 1460 bytes: cut to 500, its records lie past the datagram's end.
  net.gateway(2, {"--users", "40", "--fault", "only=6,truncate=500"});
  std::string out;
  ASSERT_EQ(net.vornet({"users", "--mac", "00:50:BA:00:00:01"}, &out), 0);
  EXPECT_NE(out.find("\n40 users, lease clock "), std::string::npos) << out;
  out.clear();
  // Every page is dropped, so the paging gives up: reported as incomplete, with status 4.
  std::string err;
  // The fault spares discovery, as the gateway's name still appears in the error text; its user
  // pages are what gets lost. The summary line is printed even so, with no users and an unknown
  // lease clock.
  ASSERT_EQ(net.vornet({"users", "--mac", "00:50:BA:00:00:02"}, &out, &err), 4);
  EXPECT_NE(out.find("\n0 users, lease clock unknown, incomplete\n"), std::string::npos) << out;
  EXPECT_EQ(err,
            "vornet: GX-410-2 (00:50:BA:00:00:02): user list incomplete: the paging gave up\n");
}

TEST(VornetCli, PagingStoppedByTheLibrarysBoundIsReportedIncomplete) {
  LAN_OR_SKIP(net, 1);
  // More users than the library keeps: it stops at its bound of 4096 instead of the end page.
  net.gateway(1, {"--users", "5000"});
  std::string out, err;
  // Of the 5000 users, 904 lie beyond the bound. Those already fetched are still listed, and
  // status 4 tells the caller that the list is partial.
  ASSERT_EQ(net.vornet({"users"}, &out, &err), 4) << out << err;
  EXPECT_NE(out.find("\n4096 users, "), std::string::npos) << out.substr(out.size() - 200);
  EXPECT_NE(out.find(", incomplete\n"), std::string::npos) << out.substr(out.size() - 200);
  EXPECT_EQ(err,
            "vornet: GX-410-1 (00:50:BA:00:00:01): user list incomplete: the paging gave up\n");
}

TEST(VornetCli, ARogueNameCannotDriveTheTerminalInATable) {
  LAN_OR_SKIP(net, 1);
  // Clear the screen and turn the text red: the sequences must arrive as text, not as bytes.
  net.gateway(1, {"--name", "\x1b[2J\x1b[31mGW\\", "--freeze-clock", "--user",
                  "1,192.168.0.50,200000,\x1b]0;pwn\x07,00:16:3E:00:00:50"});
  std::string out;
  ASSERT_EQ(net.vornet({"discover"}, &out), 0);
  // Each escape byte shows as the four characters \x1b, and the name's own backslash is doubled.
  // Without the doubling, a name holding the literal text \x1b would look the same as one holding
  // the byte.
  EXPECT_NE(out.find("\\x1b[2J\\x1b[31mGW\\\\ "), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  out.clear();
  ASSERT_EQ(net.vornet({"users"}, &out), 0);
  EXPECT_NE(out.find("\\x1b]0;pwn\\x07 "), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  // JSON keeps its own escapes.
  out.clear();
  ASSERT_EQ(net.vornet({"discover", "--json"}, &out), 0);
  EXPECT_NE(out.find(R"("name": "\u001b[2J\u001b[31mGW\\")"), std::string::npos) << out;
}
