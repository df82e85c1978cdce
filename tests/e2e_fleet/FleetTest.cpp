// vornet config get/diff/set/restore and reset against simulated gateways on the virtual LAN,
// with the bytes checked against the record each gatewayd keeps in its --state-dir.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<unsigned char>;

// A file that is missing or cannot be opened comes back as an empty vector, just like an empty
// file. The tests lean on this: an empty gwN.cfg in the state folder is their sign that the
// gateway was not made to store a record. The stream buffer iterators skip nothing, so whitespace
// and NUL bytes survive.
Bytes readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. Errors are not reported, and the data is flushed when the
// stream closes on return, so the file can be read by another process straight after the call. The
// mode comes from the umask; a test that needs a certain mode sets it afterwards.
void writeBytes(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Reads a fixed-width text field: takes n bytes from off and cuts at the first NUL. A field filled
// to its last byte has no NUL, find() then gives npos and the n bytes are returned whole. The
// caller must have checked that b holds at least off + n bytes.
std::string textAt(const Bytes& b, std::size_t off, std::size_t n) {
  std::string s(b.begin() + off, b.begin() + off + n);
  return s.substr(0, s.find('\0'));
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The texts searched for here cannot overlap themselves, so the result is the
// number of lines or messages.
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A record written out by hand: every byte distinct from gatewayd's factory record, so that a
// get that returned anything else is caught.
Bytes seededRecord() {
  Bytes r(508);
  // The pattern wraps modulo 256 and, since 7 is odd, repeats only after 256 bytes, so a shifted
  // or truncated record does not compare equal. Byte 507, for example, is 3552 mod 256 = 224. The
  // blocks below then overwrite the fields that need valid values.
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<unsigned char>(i * 7 + 3);
  const unsigned char head[] = {0x34, 0x12,                           // chksum 0x1234
                                0x00, 0x50, 0xBA, 0x01, 0x00, 0x01,   // WAN MAC
                                0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};  // LAN MAC
  std::copy(std::begin(head), std::end(head), r.begin());
  const std::string alias = "Seeded-1";
  // The 20 bytes of the name are cleared first; otherwise the pattern bytes after "Seeded-1" would
  // read as part of the name. The 6-byte password field at 52 gets the same treatment.
  std::fill(r.begin() + 32, r.begin() + 52, 0);
  std::copy(alias.begin(), alias.end(), r.begin() + 32);
  const std::string pw = "abc";
  std::fill(r.begin() + 52, r.begin() + 58, 0);
  std::copy(pw.begin(), pw.end(), r.begin() + 52);
  const unsigned char lan[] = {0x00, 0xC0, 0xA8, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(lan), std::end(lan), r.begin() + 66);
  // DHCP server on, pool 192.168.0.100 .. 192.168.0.149.
  const unsigned char dhcp[] = {0x01, 0x00, 0xC0, 0xA8, 0x00, 0x64, 0xC0, 0xA8, 0x00, 0x95};
  std::copy(std::begin(dhcp), std::end(dhcp), r.begin() + 84);
  return r;
}

// One test's whole setup: the virtual LAN, the scratch folder and the helpers that start gateways
// and run vornet. TEST(Fleet, ...) merely shares the name as its suite name; each test builds its
// own object through FLEET_OR_SKIP, so no records or backups pass from one test to the next. The
// order of the members matters, because dir is initialised from tmp and so must be declared after
// it.
struct Fleet {
  VirtualLan lan;
  TempDir tmp{"vornet-fleet"};
  std::string dir = tmp.path().string();  // scratch folder: state dirs, outputs, XDG_STATE_HOME
  std::string state;                      // gatewayd's --state-dir
  explicit Fleet(int hosts) : lan(hosts) {
    state = dir + "/state";
    ::mkdir(state.c_str(), 0755);
  }

  // Starts gatewayd on the given host and returns once it has bound its UDP port, so that a vornet
  // run right afterwards does not send its discovery before anyone listens. A test that seeds
  // gwN.cfg writes it before this call. The helper must return void for ASSERT_TRUE to compile,
  // and a failure leaves only the helper: the test itself goes on.
  void gateway(int host, std::vector<std::string> args) {
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"),
                                  "--index",
                                  std::to_string(host),
                                  "--state-dir",
                                  state,
                                  "--restart-ms",
                                  "800"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = lan.spawn(VirtualLan::gatewayHost(host), argv);
    ASSERT_TRUE(pid > 0 && vtest::waitForUdpPort(pid, 777)) << "gatewayd did not bind port 777";
  }
  // vornet in the PC namespace with its backups under dir/xdg; returns the exit status.
  int vornet(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr,
             std::chrono::seconds limit = 120s) {
    // The variable is set through env, so it applies to the child alone and backups go to the
    // scratch folder instead of the user's own state folder.
    std::vector<std::string> argv{"/usr/bin/env", "XDG_STATE_HOME=" + dir + "/xdg",
                                  VirtualLan::binary("vornet")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string o, e;
    int rc = lan.run("pc", argv, &o, limit, &e);
    // Assigned, not appended: each run replaces the text of the one before, so a test checks its
    // output before the next call. A string that is not passed keeps what an earlier run put
    // there.
    if (out) *out = o;
    if (err) *err = e;
    return rc;
  }
  // mac is the hyphenated form, as in kFolder1. The colon form that vornet takes on its command
  // line would name a folder that does not exist, and filesIn() would report that as empty.
  std::string backups(const std::string& mac) const { return dir + "/xdg/vornet/backups/" + mac; }
};

// Full paths of the entries in d, in the order ls sorts them. A missing folder gives an empty
// list, since the error text is discarded, so "no backup" holds whether the folder is empty or was
// not created. The path goes to the shell in single quotes and must not contain one itself.
std::vector<std::string> filesIn(const std::string& d) {
  std::vector<std::string> out;
  std::string cmd = "ls -1 '" + d + "' 2>/dev/null";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string s = line;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out.push_back(d + "/" + s);
    }
    ::pclose(p);
  }
  return out;
}

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, which has to be the test body, and because var must stay in scope there. Availability
// is asked before the Fleet is built, so a machine without the needed support skips instead of
// failing. It declares why_ as well, so it can be used once per scope.
#define FLEET_OR_SKIP(var, hosts)                          \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  Fleet var(hosts);                                        \
  ASSERT_TRUE(var.lan.ok()) << var.lan.error()

// The same LAN MAC in its two spellings: colons for vornet's arguments and messages, hyphens for
// the names of backup folders and saved records.
const char kMac1[] = "00:50:BA:00:00:01";
const char kFolder1[] = "00-50-BA-00-00-01";

}  // namespace

// Reads one seeded record in each output form. The seed is in the state folder before gatewayd
// starts, so what comes back can be compared byte for byte with a record the test made itself.
TEST(Fleet, GetReturnsTheStoredRecordAsBytesTextAndJson) {
  FLEET_OR_SKIP(net, 1);
  const Bytes seeded = seededRecord();
  writeBytes(net.state + "/gw1.cfg", seeded);
  net.gateway(1, {});
  const std::string file = net.dir + "/get.cfg";
  std::string out, err;
  ASSERT_EQ(net.vornet({"config", "get", "-o", file}, &out, &err), 0) << err;
  EXPECT_EQ(readBytes(file), seeded);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The record contains the gateway's password, so the file must be readable by its owner alone,
  // whatever the umask would have allowed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(err.find("vornet: reading 1/1 Seeded-1 (00:50:BA:00:00:01)\n"), std::string::npos)
      << err;

  ASSERT_EQ(net.vornet({"config", "get", "-o", "-", "--quiet"}, &out), 0);
  // The string is compared through its full length, not as a C string: the record contains NUL
  // bytes, and anything printed beside it on stdout would make the two differ.
  EXPECT_EQ(Bytes(out.begin(), out.end()), seeded);

  ASSERT_EQ(net.vornet({"config", "get", "--json"}, &out), 0);
  // The values follow from the seed: the check word is stored low byte first, so 0x34 0x12 is
  // 0x1234 = 4660, and the pool's last byte 0x95 is 149. The password must show as three
  // asterisks.
  for (const char* member :
       {"\"protected_info.chksum\": 4660,", "\"sys.device_alias\": \"Seeded-1\",",
        "\"sys.user_password\": \"***\",", "\"lan_port.ip_addr\": \"192.168.0.1\",",
        "\"dhcp_opt.DHCP_end_addr\": \"192.168.0.149\",",
        "\"protected_info.LAN_node_addr\": \"00:50:BA:00:00:01\","})
    EXPECT_NE(out.find(member), std::string::npos) << member << "\n" << out;
  EXPECT_EQ(out.find("abc"), std::string::npos) << "a password in the clear";
  ASSERT_EQ(net.vornet({"config", "get", "--json", "--show-passwords"}, &out), 0);
  EXPECT_NE(out.find("\"sys.user_password\": \"abc\","), std::string::npos) << out;

  ASSERT_EQ(net.vornet({"config", "get", "--dump", "-o", "-"}, &out), 0);
  // rfind with position 0 can match only at the start, so this is a "begins with" test: nothing
  // may come before the size line.
  EXPECT_EQ(out.rfind("# Total Size = 508 BYTE\r\nprotected_info ( 32 BYTE) \r\n", 0), 0u) << out;
  EXPECT_NE(out.find("\tdevice_alias[20] (20 BYTE)=\"Seeded-1\"; \r\n"), std::string::npos);
}

// Follows one write from start to end: the plan printed, the record stored, the backup taken, and
// then diff over the files this leaves behind. The second gateway is there to show that --mac kept
// the write to the first one.
TEST(Fleet, SetWritesCheckedFieldsBacksUpAndReadsBack) {
  FLEET_OR_SKIP(net, 2);
  net.gateway(1, {});
  net.gateway(2, {});
  const std::string before = net.dir + "/before.cfg";
  // Taken before the set because the gateway starts without a stored file. This copy is the base
  // for the expected record and the old side of the diffs further down.
  ASSERT_EQ(net.vornet({"config", "get", "--mac", kMac1, "-o", before}), 0);
  std::string out, err;
  ASSERT_EQ(net.vornet({"config", "set", "--mac", kMac1, "sys.device_alias=Lab 7",
                        "DomainNameSrv2=10.10.1.9", "--yes", "--wait", "0"},
                       &out, &err),
            0)
      << err;
  // The plan is headed by the name the gateway had before the write, while the closing line below
  // already carries the new name, which comes from the write itself.
  EXPECT_NE(out.find("GX-410-1 (00:50:BA:00:00:01):\n  sys.device_alias: GX-410-1 -> Lab 7\n"
                     "  DomainNameSrv2: 0.0.0.0 -> 10.10.1.9\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Lab 7 (00:50:BA:00:00:01): written and read back\n"), std::string::npos)
      << out;

  // What gatewayd stored: the two fields changed, every other byte as before.
  Bytes want = readBytes(before);
  ASSERT_EQ(want.size(), 508u);
  // The new name is shorter than the old one. Copied over "GX-410-1" without clearing, "Lab 7"
  // would leave the tail standing and the field would read "Lab 70-1". The check word at bytes 0
  // and 1 is not touched here, so it too is expected to stay as it was.
  std::fill(want.begin() + 32, want.begin() + 52, 0);
  const std::string alias = "Lab 7";
  std::copy(alias.begin(), alias.end(), want.begin() + 32);
  const unsigned char dns2[] = {10, 10, 1, 9};
  std::copy(std::begin(dns2), std::end(dns2), want.begin() + 104);
  EXPECT_EQ(readBytes(net.state + "/gw1.cfg"), want);
  EXPECT_TRUE(readBytes(net.state + "/gw2.cfg").empty()) << "the other gateway was written";

  // The backup holds the record from before the write, owner only.
  auto saved = filesIn(net.backups(kFolder1));
  // Exactly one: the get and the set together leave a single backup. This has to be an ASSERT, as
  // saved[0] is used from here on.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(readBytes(saved[0]), readBytes(before));
  struct stat st {};
  ASSERT_EQ(::stat(saved[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(net.backups(kFolder1).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // diff names the fields, old and new; exit status 6 when they differ, 0 when not.
  ASSERT_EQ(net.vornet({"config", "diff", before, kMac1}, &out), 6);
  EXPECT_EQ(out, "sys.device_alias: GX-410-1 -> Lab 7\nDomainNameSrv2: 0.0.0.0 -> 10.10.1.9\n");
  // Both sides are files this time, the backup and the earlier get, so equal contents must give
  // empty output as well as status 0.
  ASSERT_EQ(net.vornet({"config", "diff", saved[0], before}, &out), 0);
  EXPECT_EQ(out, "");
  // Picks the gateway by the name the set above gave it, so this works only after that write. The
  // device name is the first difference listed, as in the text form.
  ASSERT_EQ(net.vornet({"config", "diff", before, "name:Lab 7", "--json"}, &out), 6);
  EXPECT_EQ(
      nlohmann::json::parse(out)["gateways"][0]["differences"][0],
      nlohmann::json::parse(R"({"field": "sys.device_alias", "old": "GX-410-1", "new": "Lab 7"})"))
      << out;
}

// Status 9 stands for a value or field that the rules refuse, status 2 for an argument that cannot
// be understood. The cases share one gateway, and the stored record is checked once after the
// loop: a write by any of them would leave a file behind.
TEST(Fleet, RefusedValuesSendNothing) {
  FLEET_OR_SKIP(net, 1);
  net.gateway(1, {"--password", "pw"});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"lan_port.net_mask=255.0.0.0"}, 9, "Invalid Subnetmask. (Local Port); nothing sent"},
      {{"lan_port.ip_addr=192.168.0.0"}, 9, "Invalid IP address. (Local Port)"},
      {{"dhcp_opt.DHCP_server_enable=1", "dhcp_opt.DHCP_start_addr=192.168.0.200",
        "dhcp_opt.DHCP_end_addr=192.168.1.0"},
       9,
       "IP address pool overflow! (Local Port)"},
      {{"protected_info.WAN_node_addr=01:00:5E:00:00:01"}, 9, "Illegal Mac Address (MAC address)"},
      {{"PPPoE_idle_time=65536"}, 9, "Please input number 0 ~ 65535; nothing sent"},
      {{"staticRoute[0].routeIP=10.0.0.0", "staticRoute[0].routeGetWay=192.168.0.0"},
       9,
       "Illegal IP address (Static Route)"},
      {{"sys.device_alias=123456789012345678901"}, 9, "takes at most 20 bytes"},
      {{"Telnet_Port=23"}, 9, "Telnet_Port is carried"},
      {{"no_such.field=1"}, 2, "unknown field 'no_such.field'"},
      {{"sys.device_alias"}, 2, "is not FIELD=VALUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // --yes is passed so that a refusal comes from the value itself and not from an unanswered
    // confirmation, which would end with another status. The message is searched for as a part of
    // stderr, so a case may give just the telling piece of it.
    std::vector<std::string> args{"config", "set", "--yes", "--wait", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(net.vornet(args, &out, &err), c.status);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // Nothing reached the gateway (it would have stored the record) and nothing was backed up.
  EXPECT_TRUE(readBytes(net.state + "/gw1.cfg").empty());
  EXPECT_TRUE(filesIn(net.backups(kFolder1)).empty());
}

// One full round over ten gateways served by a single gatewayd: save, change, compare, restore,
// compare again. The folder written by the first get is the reference for all later steps and is
// not changed after it.
TEST(Fleet, TenGatewaysBackedUpChangedComparedAndRestored) {
  FLEET_OR_SKIP(net, 1);
  net.gateway(1, {"--gateways", "10"});
  const std::string saved = net.dir + "/fleet";
  std::string out, err;
  ASSERT_EQ(net.vornet({"config", "get", "--all", "-o", saved}, &out, &err), 0) << err;
  EXPECT_EQ(countOf(err, "vornet: reading "), 10) << err;
  for (int k = 1; k <= 10; ++k) {
    char name[64];
    // The saved files are named by MAC, in hex, while gatewayd's own files are numbered in
    // decimal: gateway 10 is 00-50-BA-00-00-0A.cfg here and gw10.cfg in the state folder.
    std::snprintf(name, sizeof name, "/00-50-BA-00-00-%02X.cfg", k);
    Bytes b = readBytes(saved + name);
    ASSERT_EQ(b.size(), 508u) << name;
    // Shows that a record was saved under its own gateway's name. Ten files of the right size
    // could still have been mixed up.
    EXPECT_EQ(b[13], k) << name;  // the LAN MAC's last byte
  }

  ASSERT_EQ(net.vornet({"config", "set", "--all", "DomainNameSrv2=9.9.9.9", "--yes", "--wait", "0"},
                       &out, &err),
            0)
      << err;
  EXPECT_EQ(countOf(out, ": written and read back\n"), 10) << out;
  for (int k = 1; k <= 10; ++k) {
    Bytes b = readBytes(net.state + "/gw" + std::to_string(k) + ".cfg");
    ASSERT_EQ(b.size(), 508u);
    EXPECT_EQ(Bytes(b.begin() + 104, b.begin() + 108), (Bytes{9, 9, 9, 9})) << k;
  }

  ASSERT_EQ(net.vornet({"config", "diff", saved, "--all"}, &out), 6);
  EXPECT_EQ(countOf(out, "DomainNameSrv2: 0.0.0.0 -> 9.9.9.9\n"), 10) << out;
  // Ten gateways with three lines each make 30, so a change to a field other than the DNS server
  // would show up here as an extra line.
  EXPECT_EQ(countOf(out, "\n"), 30) << out;  // two header lines and one field per gateway

  ASSERT_EQ(net.vornet({"config", "restore", saved, "--all", "--yes", "--wait", "0"}, &out, &err),
            0)
      << err;
  ASSERT_EQ(net.vornet({"config", "diff", saved, "--all"}, &out), 0) << out;
  EXPECT_EQ(out, "");
  for (int k = 1; k <= 10; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/00-50-BA-00-00-%02X.cfg", k);
    // Compares the whole record, so each gateway must have got back its own file and not a
    // neighbour's. The saved files were found to be 508 bytes long above, so two missing files
    // cannot pass as equal.
    EXPECT_EQ(readBytes(net.state + "/gw" + std::to_string(k) + ".cfg"), readBytes(saved + name))
        << k;
  }
}

// The backup made by the reset is what the restore then reads, so the round trip ends at the
// seeded record only if the backup was made before the gateway was reset.
TEST(Fleet, ResetLeavesABackupThatRestoresTheGateway) {
  FLEET_OR_SKIP(net, 1);
  const Bytes seeded = seededRecord();
  writeBytes(net.state + "/gw1.cfg", seeded);
  net.gateway(1, {});
  std::string out, err;
  // Not confirmed: nothing sent, no backup.
  EXPECT_EQ(net.vornet({"reset", "--wait", "0"}, &out, &err), 12);
  EXPECT_NE(err.find("You will lose setting of this device. [y/N] "), std::string::npos) << err;
  EXPECT_TRUE(filesIn(net.backups(kFolder1)).empty());

  ASSERT_EQ(net.vornet({"reset", "--yes", "--wait", "0"}, &out, &err), 0) << err;
  const Bytes reset = readBytes(net.state + "/gw1.cfg");
  ASSERT_EQ(reset.size(), 508u);
  EXPECT_EQ(textAt(reset, 32, 20), "GX-410-1");  // gatewayd's factory record
  auto saved = filesIn(net.backups(kFolder1));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(readBytes(saved[0]), seeded);

  // Restored exactly (--exact also puts back the seeded check word and the carried bytes).
  ASSERT_EQ(
      net.vornet({"config", "restore", saved[0], "--exact", "--yes", "--wait", "0"}, &out, &err), 0)
      << err;
  EXPECT_EQ(readBytes(net.state + "/gw1.cfg"), seeded);
  // The folder is listed anew, since saved still holds the list from before the restore. saved[0]
  // stays valid because a second backup does not replace the first.
  EXPECT_EQ(filesIn(net.backups(kFolder1)).size(), 2u);  // the restore backed up the reset record
}

// Restores one gateway's record onto another. The two records differ in the last byte of each MAC
// address, 1 in the file and 2 in the target, so a restore that copied the file whole would be
// caught at bytes 7 and 13.
TEST(Fleet, RestoreKeepsTheTargetsIdentityUnlessExact) {
  FLEET_OR_SKIP(net, 2);
  net.gateway(1, {});
  const Bytes seeded = seededRecord();  // carries gateway 1's MAC addresses
  writeBytes(net.state + "/gw2.cfg", [&] {
    Bytes b = seeded;
    b[7] = 2;
    b[13] = 2;  // gateway 2's WAN and LAN MAC
    return b;
  }());
  net.gateway(2, {});
  const std::string file = net.dir + "/gw1.cfg";
  writeBytes(file, seeded);
  ASSERT_EQ(net.vornet({"config", "get", "--mac", "00:50:BA:00:00:02", "-o", net.dir + "/two.cfg"}),
            0);
  // The target's own record as vornet reads it before the restore; the expected identity bytes are
  // taken from it.
  const Bytes two = readBytes(net.dir + "/two.cfg");
  std::string out, err;
  ASSERT_EQ(
      net.vornet({"config", "restore", file, "--mac", "00:50:BA:00:00:02", "--yes", "--wait", "0"},
                 &out, &err),
      0)
      << err;
  // Restored from gateway 1's file, except the identity bytes, which stay gateway 2's.
  Bytes want = seeded;
  // The identity is the first 32 bytes, the protected_info block with the check word and both MAC
  // addresses, together with the record's last byte, 507. Everything between comes from the file.
  std::copy(two.begin(), two.begin() + 32, want.begin());
  want[507] = two[507];
  EXPECT_EQ(readBytes(net.state + "/gw2.cfg"), want);
}

// Each gateway fails at a different stage, so the status tells how far a command got: 7 for an
// unusable file, 1 for no such gateway, 8 for a record that could not be read, 10 for a write
// without an acknowledgement, 13 for a backup that could not be saved.
TEST(Fleet, ExitStatusesForBadInputAndSilentGateways) {
  FLEET_OR_SKIP(net, 3);
  net.gateway(1, {"--fault", "only=2,loss=1"});  // answers discovery, never the record read
  net.gateway(2, {"--fault", "only=3,loss=1"});  // never acknowledges a write
  net.gateway(3, {});
  const std::string shortFile = net.dir + "/short.cfg";
  // One byte less than a record.
  writeBytes(shortFile, Bytes(507, 0));
  std::string out, err;
  EXPECT_EQ(net.vornet({"config", "diff", shortFile, "--mac", kMac1}, &out, &err), 7);
  EXPECT_NE(err.find("is not a configuration record: 507 bytes, expected 508"), std::string::npos)
      << err;
  EXPECT_EQ(net.vornet({"config", "restore", net.dir + "/missing.cfg", "--ip", "192.168.0.3"}, &out,
                       &err),
            7);
  // With three gateways answering and none picked, a get for a single record must ask for a choice
  // instead of taking the first.
  EXPECT_EQ(net.vornet({"config", "get", "--json"}, &out, &err), 2);
  EXPECT_NE(err.find("3 gateways answered: pick one"), std::string::npos) << err;
  EXPECT_EQ(net.vornet({"config", "get", "--json", "--mac", "00:50:BA:00:00:09"}, &out, &err), 1);
  // A MAC that never answered: its read went out through every interface, and that is said.
  EXPECT_EQ(err,
            "vornet: no such gateway\n"
            "vornet: 00:50:BA:00:00:09 has not answered a discovery here: its requests went out "
            "through every interface\n");
  EXPECT_EQ(net.vornet({"config", "get", "--json", "--frobnicate"}, &out, &err), 2);

  EXPECT_EQ(net.vornet({"config", "get", "--json", "--mac", kMac1}, &out, &err), 8);
  EXPECT_NE(err.find("GX-410-1 (00:50:BA:00:00:01): No response!"), std::string::npos) << err;

  EXPECT_EQ(net.vornet({"config", "set", "sys.device_alias=X", "--ip", "192.168.0.2", "--yes",
                        "--wait", "0"},
                       &out, &err),
            10);
  EXPECT_NE(err.find("the write was never acknowledged"), std::string::npos) << err;
  // The backup exists although the write failed, which shows the order: read, save the backup,
  // then send.
  EXPECT_EQ(filesIn(net.backups("00-50-BA-00-00-02")).size(), 1u) << "the backup comes first";

  // The backup cannot be saved (its folder is a link planted elsewhere): nothing is sent.
  ASSERT_EQ(::mkdir((net.dir + "/elsewhere").c_str(), 0700), 0);
  // The link takes the place of gateway 3's backup folder. Its parent folder exists only because
  // the set on gateway 2 above saved a backup there, so this step cannot be moved ahead of that
  // one.
  ASSERT_EQ(::symlink((net.dir + "/elsewhere").c_str(), net.backups("00-50-BA-00-00-03").c_str()),
            0);
  EXPECT_EQ(net.vornet({"config", "set", "sys.device_alias=X", "--ip", "192.168.0.3", "--yes"},
                       &out, &err),
            13);
  EXPECT_NE(err.find("cannot save the backup"), std::string::npos) << err;
  EXPECT_TRUE(readBytes(net.state + "/gw3.cfg").empty());
  // vornet must not follow the link either: a backup written through it would appear in this
  // folder.
  EXPECT_TRUE(filesIn(net.dir + "/elsewhere").empty());
}

// A gateway that runs but stays silent must end in status 1, for reading and for resetting alike.
// Help and an unknown subcommand depend on no gateway and keep their own statuses, 0 and 2.
TEST(Fleet, NoGatewayAnswering) {
  FLEET_OR_SKIP(net, 1);
  net.gateway(1, {"--fault", "silent"});
  std::string out, err;
  EXPECT_EQ(net.vornet({"config", "get", "--json"}, &out, &err), 1);
  EXPECT_EQ(err, "vornet: no gateway answered\n");
  EXPECT_EQ(net.vornet({"reset", "--yes"}, &out, &err), 1);
  EXPECT_EQ(net.vornet({"config", "get", "--help"}, &out), 0);
  EXPECT_NE(out.find("\nExit status:\n  0   done; diff: no difference\n  1   no gateway answered"),
            std::string::npos)
      << out;
  EXPECT_EQ(net.vornet({"config", "frob"}, &out, &err), 2);
}

TEST(Fleet, WanShowsTheModeAndAddressesAsTheDialogDoes) {
  FLEET_OR_SKIP(net, 1);
  Bytes r = seededRecord();
  // 0x85 is 1000 0101 in binary: bit 7 is set and two low bits are as well, so the mode has to be
  // taken from that bit and not from the byte's value as a whole.
  r[75] = 0x85;  // PPPoE: bit 7 of wan_port.port_type, whatever DHCP_client_enable holds
  const unsigned char wan[] = {10, 10, 1, 2, 255, 255, 255, 0};
  // The WAN address goes to bytes 76 to 79 and its mask to 80 to 83. The second block starts at
  // 96, with the default gateway, then the first DNS server at 100 and the second at 104.
  std::copy(std::begin(wan), std::end(wan), r.begin() + 76);
  const unsigned char addrs[] = {10, 10, 1, 1, 10, 10, 1, 53, 0, 0, 0, 0};  // gateway, DNS 1, 2
  std::copy(std::begin(addrs), std::end(addrs), r.begin() + 96);
  writeBytes(net.state + "/gw1.cfg", r);
  net.gateway(1, {});
  std::string out, err;
  ASSERT_EQ(net.vornet({"wan", "--quiet"}, &out, &err), 0) << err;
  // The adapter address is the WAN MAC from bytes 2 to 7 of the record. The text form writes it
  // with hyphens, the JSON form below with colons.
  EXPECT_EQ(out,
            "Seeded-1 (00:50:BA:00:00:01)\n  Adapter Address 00-50-BA-01-00-01\n  Mode PPPoE\n"
            "  IP Address 10.10.1.2\n  SubNetmask 255.255.255.0\n  Gateway 10.10.1.1\n"
            "  DNS Primary 10.10.1.53\n  DNS Secondary 0.0.0.0\n");
  ASSERT_EQ(net.vornet({"wan", "--json", "--quiet"}, &out), 0);
  const auto shown = nlohmann::json::parse(out)["gateways"][0]["wan"];
  EXPECT_EQ(shown["adapter_address"], "00:50:BA:01:00:01") << out;
  EXPECT_EQ(shown["mode"], "PPPoE") << out;
  EXPECT_EQ(shown["ip_address"], "10.10.1.2") << out;
  EXPECT_EQ(shown["default_gateway"], "10.10.1.1") << out;
}

TEST(Fleet, SessionsListBothTablesAsTheDialogDoes) {
  FLEET_OR_SKIP(net, 2);
  // Each --session gives one row: protocol, inner address and port, a port number, remote address
  // and port, and a last number. They come back in the same order as the columns checked below,
  // spacing included.
  net.gateway(1, {"--session", "tcp,192.168.0.10:80,30001,203.0.113.5:443,17", "--session",
                  "udp,192.168.0.11:53,30002,198.51.100.1:53,4"});
  net.gateway(2, {"--fault", "only=12,loss=1"});
  std::string out, err;
  ASSERT_EQ(net.vornet({"sessions", "--mac", kMac1, "--quiet"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("  TCP     192.168.0.10:80     30001      203.0.113.5:443    17\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  UDP     192.168.0.11:53     30002     198.51.100.1:53     4\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Active >> TCP:1 UDP:1  (Maximum >> TCP:128 UDP:64)\n"), std::string::npos)
      << out;
  // Gateway 2 still answers discovery, so its name is known and can be printed, but its session
  // table is lost. That must be status 8 with a message, not an empty table.
  EXPECT_EQ(net.vornet({"sessions", "--mac", "00:50:BA:00:00:02"}, &out, &err), 8);
  EXPECT_NE(err.find("GX-410-2 (00:50:BA:00:00:02): no session table arrived"), std::string::npos)
      << err;
}

// An output that can never take the record is refused before any gateway is asked: a FIFO
// would block the write for ever, a device or a folder cannot hold it. No gateway runs, so a
// vornet that asked first would end with "no gateway answered" instead.
TEST(Fleet, OutputsThatAreNoRegularFileAreRefusedAtOnce) {
  FLEET_OR_SKIP(net, 1);
  const std::string fifo = net.dir + "/fifo", folder = net.dir + "/folder";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A device node of the test's own (the null device's numbers): a writer that got past the
  // check would chmod or truncate this one, never the system's /dev/null.
  const std::string device = net.dir + "/null";
  // Creating a device node needs root privileges. 1 and 3 are Linux's major and minor numbers for
  // the null device.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"config", "get", "--json", "-o", fifo}, fifo + " is a FIFO, not a regular file"},
      {{"config", "get", "-o", fifo}, fifo + " is a FIFO, not a regular file"},
      {{"config", "get", "--dump", "-o", fifo}, fifo + " is a FIFO, not a regular file"},
      {{"config", "get", "--json", "-o", device}, device + " is a device, not a regular file"},
      {{"config", "get", "-o", folder}, folder + " is a folder, not a regular file"},
      {{"config", "get", "--all", "-o", fifo}, fifo + " is a FIFO, not a folder"},
  };
  // The loop relies on how the cases are laid out: the output path comes last, and the third
  // argument is either the format switch or -o. A new case has to keep this order. The limit is 60
  // seconds here, so a run that blocks on the FIFO is cut short.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args[2]);
    std::string out, err;
    EXPECT_EQ(net.vornet(c.args, &out, &err, 60s), 7);
    EXPECT_EQ(err, "vornet: cannot write " + c.message + "\n");
    // Under --json the failure is a document of its own on stdout, never in the refused file.
    if (c.args[2] == "--json")
      EXPECT_NE(out.find("\"code\": 7"), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
  }
}

// --all acts on every gateway that answers: one that does not answer the record read is
// reported, the others are written, compared and reset all the same, and the status says
// that one failed.
TEST(Fleet, AllActsOnTheGatewaysThatAnswer) {
  FLEET_OR_SKIP(net, 3);
  net.gateway(1, {"--fault", "only=2,loss=1"});  // answers discovery, never the record read
  net.gateway(2, {});
  net.gateway(3, {});
  std::string out, err;
  // Status 8 although two gateways were written: one failure decides the status of the whole run,
  // and the lines on stdout tell which ones succeeded.
  EXPECT_EQ(net.vornet({"config", "set", "--all", "DomainNameSrv2=9.9.9.9", "--yes", "--wait", "0"},
                       &out, &err),
            8);
  EXPECT_NE(err.find("GX-410-1 (00:50:BA:00:00:01): No response!"), std::string::npos) << err;
  EXPECT_EQ(countOf(out, ": written and read back\n"), 2) << out;
  EXPECT_TRUE(readBytes(net.state + "/gw1.cfg").empty());
  for (int k : {2, 3}) {
    Bytes b = readBytes(net.state + "/gw" + std::to_string(k) + ".cfg");
    ASSERT_EQ(b.size(), 508u) << k;
    EXPECT_EQ(Bytes(b.begin() + 104, b.begin() + 108), (Bytes{9, 9, 9, 9})) << k;
  }

  // A file of gateway 2 before the change, compared with every gateway that answers.
  Bytes two = readBytes(net.state + "/gw2.cfg");
  // Zeroing the second DNS server turns the stored record back into what it was before the set,
  // since the factory value is 0.0.0.0.
  std::fill(two.begin() + 104, two.begin() + 108, 0);
  const std::string file = net.dir + "/two.cfg";
  writeBytes(file, two);
  ::chmod(file.c_str(), 0600);
  // The differences alone would give 6; the gateway that could not be read outranks them. The file
  // belongs to gateway 2, so gateway 3 may differ in more fields, and for that reason just the DNS
  // lines are counted.
  EXPECT_EQ(net.vornet({"config", "diff", file, "--all"}, &out, &err), 8);
  EXPECT_EQ(countOf(out, "--- " + file + "\n"), 2) << out;
  EXPECT_EQ(countOf(out, "DomainNameSrv2: 0.0.0.0 -> 9.9.9.9\n"), 2) << out;

  EXPECT_EQ(net.vornet({"reset", "--all", "--yes", "--wait", "0"}, &out, &err), 8);
  for (int k : {2, 3}) {
    Bytes b = readBytes(net.state + "/gw" + std::to_string(k) + ".cfg");
    ASSERT_EQ(b.size(), 508u) << k;
    EXPECT_EQ(Bytes(b.begin() + 104, b.begin() + 108), (Bytes{0, 0, 0, 0})) << "not reset " << k;
  }
  // Gateway 1's record could not be read, so there was nothing to save before either command.
  EXPECT_TRUE(filesIn(net.backups(kFolder1)).empty());
  EXPECT_EQ(filesIn(net.backups("00-50-BA-00-00-02")).size(), 2u);  // before the set, the reset
}

// One record restored onto every gateway keeps each one's LAN address and mask, name and
// DHCP pool; --exact there needs --force; a record the pages would refuse is not written.
TEST(Fleet, RestoreOfOneRecordOntoManyKeepsEachGatewaysAddress) {
  FLEET_OR_SKIP(net, 3);
  for (int k = 1; k <= 3; ++k) net.gateway(k, {});
  const std::string file = net.dir + "/one.cfg";
  ASSERT_EQ(net.vornet({"config", "get", "--mac", kMac1, "-o", file}), 0);
  Bytes one = readBytes(file);
  ASSERT_EQ(one.size(), 508u);
  const unsigned char dns2[] = {8, 8, 4, 4};
  std::copy(std::begin(dns2), std::end(dns2), one.begin() + 104);
  writeBytes(file, one);
  std::string out, err;

  // An exact restore would give three gateways the same MAC and LAN address, so it is refused as a
  // usage error, before a write to any of them.
  EXPECT_EQ(net.vornet({"config", "restore", file, "--all", "--exact", "--yes", "--wait", "0"},
                       &out, &err),
            2);
  EXPECT_NE(err.find("add --force to write it so; nothing sent"), std::string::npos) << err;
  for (int k = 1; k <= 3; ++k)
    EXPECT_TRUE(readBytes(net.state + "/gw" + std::to_string(k) + ".cfg").empty());

  ASSERT_EQ(net.vornet({"config", "restore", file, "--all", "--yes", "--wait", "0"}, &out, &err), 0)
      << err;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    Bytes b = readBytes(net.state + "/gw" + std::to_string(k) + ".cfg");
    ASSERT_EQ(b.size(), 508u);
    EXPECT_EQ(Bytes(b.begin() + 104, b.begin() + 108), (Bytes{8, 8, 4, 4}));
    EXPECT_EQ(textAt(b, 32, 20), "GX-410-" + std::to_string(k));
    EXPECT_EQ(Bytes(b.begin() + 67, b.begin() + 75),
              (Bytes{192, 168, 0, static_cast<unsigned char>(k), 255, 255, 255, 0}));
    EXPECT_EQ(Bytes(b.begin() + 86, b.begin() + 94), (Bytes{192, 168, 0, 100, 192, 168, 0, 199}));
    EXPECT_EQ(b[13], k);  // its own LAN MAC
  }

  // Random bytes: refused by the pages' rules, nothing written, no backup taken.
  Bytes noise(508);
  // The fixed seed gives the same bytes on every run and platform, as the standard defines this
  // generator's output; a failure can therefore be repeated.
  std::mt19937 rng(29);
  for (auto& c : noise) c = static_cast<unsigned char>(rng());
  const std::string junk = net.dir + "/junk.cfg";
  writeBytes(junk, noise);
  ::chmod(junk.c_str(), 0600);
  // Gateway 1 has been written and backed up by now, so an empty file or folder no longer means
  // "nothing sent". The state just before the refused restore is noted and compared instead.
  const Bytes before = readBytes(net.state + "/gw1.cfg");
  const std::size_t backupsBefore = filesIn(net.backups(kFolder1)).size();
  // The pattern below leaves the field open, since which one the noise breaks first is not the
  // point, but it demands a field name, a message and a caption in brackets.
  EXPECT_EQ(
      net.vornet({"config", "restore", junk, "--mac", kMac1, "--yes", "--wait", "0"}, &out, &err),
      9);
  // Named by the field the pages refuse, with the page's message and caption.
  EXPECT_TRUE(std::regex_search(err, std::regex("GX-410-1 \\(00:50:BA:00:00:01\\): " + junk +
                                                " refused: [a-z_]+\\.[a-zA-Z_.]+: [^\n]+ "
                                                "\\([^)]+\\); nothing sent\n")))
      << err;
  EXPECT_EQ(readBytes(net.state + "/gw1.cfg"), before);
  EXPECT_EQ(filesIn(net.backups(kFolder1)).size(), backupsBefore);
}

// --exact --force writes the record as it stands, the check word and MACs included.
TEST(Fleet, RestoreExactForcedWritesTheRecordAsItIs) {
  FLEET_OR_SKIP(net, 1);
  net.gateway(1, {});
  const Bytes seeded = seededRecord();
  const std::string file = net.dir + "/seeded.cfg";
  writeBytes(file, seeded);
  ::chmod(file.c_str(), 0600);
  std::string out, err;
  ASSERT_EQ(
      net.vornet({"config", "restore", file, "--all", "--exact", "--force", "--yes", "--wait", "0"},
                 &out, &err),
      0)
      << err;
  EXPECT_EQ(readBytes(net.state + "/gw1.cfg"), seeded);
}

// A record from a folder someone else owns (who replaced it after `get --all` wrote it), or a
// file others may write, is not restored: no other local user chooses what is written.
TEST(Fleet, RestoreRefusesRecordsOthersCouldHavePlaced) {
  FLEET_OR_SKIP(net, 1);
  net.gateway(1, {});
  const std::string shared = net.dir + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  ASSERT_EQ(net.vornet({"config", "get", "--all", "-o", shared}), 0);
  const std::string record = shared + "/" + kFolder1 + ".cfg";
  Bytes planted = readBytes(record);
  ASSERT_EQ(planted.size(), 508u);
  // Overwrites the first seven characters of the name, so a record that did get through would be
  // easy to spot: "GX-410-1" becomes "PLANTED1".
  std::copy_n("PLANTED", 7, planted.begin() + 32);
  ::unlink(record.c_str());
  // The file was removed first, so this creates a new one, as the folder's owner could do even
  // without write access to the old file.
  writeBytes(record, planted);
  ASSERT_EQ(::chown(record.c_str(), 65534, 65534), 0);

  std::string out, err;
  EXPECT_EQ(net.vornet({"config", "restore", shared, "--all", "--yes", "--wait", "0"}, &out, &err),
            7);
  // The file belongs to uid 65534 too, yet the message names the folder: its ownership alone is
  // enough to refuse what lies in it.
  EXPECT_EQ(err, "vornet: " + record + ": not trusted: the folder " + shared +
                     " belongs to uid 65534, not to this user\n");

  const std::string open = net.dir + "/open.cfg";
  writeBytes(open, planted);
  // Set with chmod because the umask would normally take the write bits away from a new file. File
  // and folder belong to the test's own user here, so the mode is the one reason left to refuse.
  ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
  EXPECT_EQ(net.vornet({"config", "restore", open, "--yes", "--wait", "0"}, &out, &err), 7);
  EXPECT_EQ(err, "vornet: " + open + ": not trusted: the file is writable by others (mode 0666)\n");
  EXPECT_TRUE(readBytes(net.state + "/gw1.cfg").empty()) << "a record was written";
  EXPECT_TRUE(filesIn(net.backups(kFolder1)).empty());
}
