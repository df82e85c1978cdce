// The command-line contract a script relies on: one options grammar, one JSON document of the
// shipped schema per run (failures included), one text encoding, a dry run, secrets kept out
// of argv and addressed reads without a discovery. Against gatewayd on the virtual LAN.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/VirtualLan.h"

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, not an error. CheckIsADryRun relies on that
// to show that no record was saved; the other tests check for 508 bytes before they take ranges
// out of the result.
Bytes readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and a program
// started next reads the complete text.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One test's world: the virtual LAN plus a temporary directory that holds the gateways' state, the
// files the test writes and vornet's own state. Each test builds its own, so a record or backup
// found there comes from that test.
struct Lan {
  VirtualLan lan;
  TempDir tmp{"vornet-contract"};
  // Built from tmp, and state from dir, so the declaration order must stay: members are
  // initialised in that order, whatever a constructor's list says.
  std::string dir = tmp.path().string(), state = dir + "/state";
  // The state directory is made here because it has to exist before gateway() hands its path to
  // gatewayd.
  explicit Lan(int hosts) : lan(hosts) { ::mkdir(state.c_str(), 0755); }
  // Call this once for each host before the first run(). A failed assertion leaves this function,
  // not the test that called it.
  void gateway(int host, std::vector<std::string> args = {}, const std::string& log = "") {
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"),
                                  "--index",
                                  std::to_string(host),
                                  "--state-dir",
                                  state,
                                  "--restart-ms",
                                  "500"};
    argv.insert(argv.end(), args.begin(), args.end());
    // startGateway gets the host number as an argument of its own, so the first three entries
    // (binary, --index, number) are cut off and the list it receives begins at --state-dir. Adding
    // an entry before that one means changing the 3.
    ASSERT_GT(lan.startGateway(host, std::vector<std::string>(argv.begin() + 3, argv.end()), log),
              0);
  }
  // vornet (or `sh -c SCRIPT` with $VORNET set) in the PC namespace.
  int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr,
          bool shell = false) {
    // env sets the variables for the child alone. XDG_STATE_HOME points into the temporary
    // directory, which keeps a run away from the user's real state and lets a test look for
    // backups under xdg/vornet.
    std::vector<std::string> argv{"/usr/bin/env", "XDG_STATE_HOME=" + dir + "/xdg",
                                  "VORNET=" + VirtualLan::binary("vornet")};
    // With shell set, args[0] is the script that follows -c; otherwise args are vornet's own
    // arguments.
    if (shell)
      argv.insert(argv.end(), {"/bin/sh", "-c"});
    else
      argv.push_back(VirtualLan::binary("vornet"));
    argv.insert(argv.end(), args.begin(), args.end());
    // Both streams are captured whether or not the caller wants them. The caller's strings are
    // replaced, not appended to, so a test may reuse them from run to run.
    std::string o, e;
    const int rc = lan.run("pc", argv, &o, 120s, &e);
    if (out) *out = o;
    if (err) *err = e;
    return rc;
  }
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, and that has to be the test body. It declares why_ as well as var, so it fits once in
// a scope.
#define LAN_OR_SKIP(var, hosts)                            \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  Lan var(hosts);                                          \
  ASSERT_TRUE(var.lan.ok()) << var.lan.error()

// The schema's verdict on a document: "" when valid, else the validator's reason.
std::string schemaVerdict(const std::string& schema, const std::string& doc) {
  // popen gives a pipe in one direction only: the document goes to the validator's stdin and its
  // complaint comes back through a file.
  const std::string dir = VORNET_SOURCE_DIR;
  // The process id keeps test programs that run at the same time from sharing the file.
  const std::string errFile = "/tmp/vornet-schema-" + std::to_string(::getpid()) + ".txt";
  const std::string cmd = "python3 '" + dir + "/tests/e2e_fleet/validate_json.py' '" + dir +
                          "/share/vornet/schema/" + schema + ".json' 2>'" + errFile + "'";
  FILE* p = ::popen(cmd.c_str(), "w");
  if (!p) return "cannot run python3";
  std::fwrite(doc.data(), 1, doc.size(), p);
  // pclose waits for the validator to end, so the file is complete before it is read.
  const int st = ::pclose(p);
  std::ifstream f(errFile);
  std::string why((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ::unlink(errFile.c_str());
  // The exit status alone decides: text on stderr with status 0 still counts as valid. A failure
  // without any text becomes "failed", since an empty string would read as valid.
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? "" : why.empty() ? "failed" : why;
}

const char kMac1[] = "00:50:BA:00:00:01";
const char kMac2[] = "00:50:BA:00:00:02";
const char kMac3[] = "00:50:BA:00:00:03";
const char kMacSilent[] = "00:50:BA:00:00:04";

// The pointer leads into doc and dies when doc is assigned anew; nullptr means that no entry has
// this MAC. The document must have a "gateways" member, because [] on a const document does not
// add a missing key.
const json* entryOf(const json& doc, const std::string& mac) {
  for (const json& g : doc["gateways"])
    if (g["mac"] == mac) return &g;
  return nullptr;
}

}  // namespace

// Every verb under --json, with a lossy gateway (session tables lost), two healthy ones and a
// silent one: one document each, valid against its schema, with the exit status unchanged.
TEST(Contract, EveryVerbPrintsOneDocumentOfItsSchema) {
  LAN_OR_SKIP(net, 4);
  net.gateway(1, {"--fault", "loss=1,only=12"});
  net.gateway(2);
  net.gateway(3);
  net.gateway(4, {"--fault", "silent"});
  // Gateway 2's record, taken before any case writes: the table compares gateway 3 with it and
  // later restores it to gateway 2.
  const std::string saved = net.dir + "/gw2.cfg";
  ASSERT_EQ(net.run({"config", "get", "--mac", kMac2, "-o", saved, "--quiet"}), 0);
  struct Case {
    std::vector<std::string> args;
    const char* schema;
    int status;
  };
  // The order matters. The set on gateway 2 is followed by the restore of its saved record, so the
  // write after the loop starts from the original domain_name, not from "lab". The two upgrade
  // cases name the same missing file: alone it gives 7, but with a bad --rounds the usage error
  // wins and gives 2.
  const Case cases[] = {
      {{"discover", "--json"}, "discover", 0},
      {{"users", "--all", "--json"}, "users", 0},
      {{"users", "--json"}, "users", 2},  // three answer and none is picked
      {{"sessions", "--all", "--json"}, "sessions", 8},
      {{"config", "get", "--all", "--json", "--quiet"}, "config-get", 0},
      {{"config", "get", "--mac", kMacSilent, "--json"}, "config-get", 1},
      {{"config", "get", "--json", "--rounds", "x"}, "config-get", 2},
      {{"config", "diff", saved, "--mac", kMac3, "--json", "--quiet"}, "config-diff", 6},
      {{"config", "set", "--all", "--check", "DomainNameSrv2=9.9.9.9", "--json", "--quiet"},
       "config-set",
       0},
      {{"config", "set", "--mac", kMac2, "domain_name=lab", "--yes", "--wait", "0", "--json",
        "--quiet"},
       "config-set",
       0},
      {{"config", "restore", saved, "--mac", kMac2, "--yes", "--wait", "0", "--json", "--quiet"},
       "config-restore",
       0},
      {{"config", "fields", "--json"}, "config-fields", 0},
      {{"reset", "--mac", kMac3, "--yes", "--wait", "0", "--json", "--quiet"}, "reset", 0},
      {{"wan", "--all", "--json", "--quiet"}, "wan", 0},
      {{"upgrade", net.dir + "/missing.bin", "--json"}, "upgrade", 7},
      {{"upgrade", net.dir + "/missing.bin", "--json", "--rounds", "x"}, "upgrade", 2},
  };
  for (const Case& c : cases) {
    std::string out, err, joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(net.run(c.args, &out, &err), c.status) << joined << "\n" << err;
    EXPECT_EQ(schemaVerdict(c.schema, out), "") << joined << "\n" << out;
    // With exceptions off, bad text yields a discarded value, so the assertion can print the
    // command and its output.
    json doc = json::parse(out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << joined << "\n" << out;
    // ordered_json keeps the keys as they were printed, so begin() is the first key of the output;
    // plain nlohmann::json would sort them.
    EXPECT_EQ(doc.begin().key(), "schema") << joined;
    if (c.status != 0 && c.status != 6) {  // 6: diff's "the records differ" is no failure
      // The failure is in the document too: beside the gateways or in the one it concerns.
      bool found = doc.contains("error") && doc["error"]["code"] == c.status;
      // On a non-const document a missing "gateways" is inserted as null, and a loop over null
      // runs zero times, so documents without gateways pass through here too.
      for (const json& g : doc["gateways"])
        found = found || (g.contains("error") && g["error"]["code"] == c.status);
      EXPECT_TRUE(found) << joined << "\n" << out;
    }
  }

  // The lossy gateway's failure sits in its own entry; the healthy ones list their sessions.
  std::string out;
  ASSERT_EQ(net.run({"sessions", "--all", "--json"}, &out), 8);
  json doc = json::parse(out);
  // Four gateways run but three are listed: the silent one has no entry.
  ASSERT_EQ(doc["gateways"].size(), 3u) << out;
  // Points into doc, so it must not be used after doc is parsed anew for the write below.
  const json* lossy = entryOf(doc, kMac1);
  ASSERT_NE(lossy, nullptr);
  EXPECT_EQ((*lossy)["error"]["code"], 8);
  EXPECT_EQ((*lossy)["error"]["gateway"], kMac1);
  EXPECT_FALSE(lossy->contains("sessions"));
  EXPECT_TRUE(entryOf(doc, kMac2)->contains("sessions"));

  // A write reports what it changed, its backup and the read-back.
  ASSERT_EQ(net.run({"config", "set", "--mac", kMac2, "domain_name=lab2", "--yes", "--wait", "0",
                     "--json", "--quiet"},
                    &out),
            0);
  doc = json::parse(out);
  const json& e = doc["gateways"][0];
  EXPECT_EQ(e["mac"], kMac2);
  EXPECT_EQ(e["ip"], "192.168.0.2");
  EXPECT_EQ(e["changed"], true);
  // ordered_json compares objects in key order, so this also fixes the order field, old, new.
  EXPECT_EQ(e["differences"],
            json::parse(R"([{"field": "domain_name", "old": "", "new": "lab2"}])"));
  EXPECT_EQ(e["read_back"], "same");
  EXPECT_EQ(readBytes(e["backup"].get<std::string>()).size(), 508u);
}

// The same grammar on every verb; a usage error is one line that says where help is.
TEST(Contract, OneOptionGrammarForEveryVerb) {
  LAN_OR_SKIP(net, 2);
  net.gateway(1);
  net.gateway(2);
  struct Case {
    std::vector<std::string> args;
    int status;
    // Searched for as a substring, so a case can pin one telling line of a long help text.
    const char* inOut;  // expected in stdout
    // nullptr leaves stderr unchecked, for runs that may print notes there; an empty string
    // demands that nothing was printed.
    const char* err;    // stderr, whole, when given
  };
  // Both gateways answer, which makes a bare "users" ambiguous and so a usage error. After "--"
  // the word --all is an operand, not an option, hence the complaint about operands.
  const Case cases[] = {
      {{"discover", "--rounds", "5x"},
       2,
       "",
       "vornet: discover: --rounds takes a whole number 1 to 100, not '5x' (see vornet discover "
       "--help)\n"},
      {{"discover", "--rounds"},
       2,
       "",
       "vornet: discover: option '--rounds' requires an argument (see vornet discover --help)\n"},
      {{"users", "--frobnicate"},
       2,
       "",
       "vornet: users: unrecognized option '--frobnicate' (see vornet users --help)\n"},
      {{"config", "get", "--json", "--", "--all"},
       2,
       "",
       "vornet: config get: config get takes no operands (see vornet config get --help)\n"},
      {{"discover", "--rounds=2"}, 0, "GX-410-2", nullptr},
      {{"wan", "--mac=00:50:BA:00:00:02", "--quiet"}, 0, "GX-410-2 (00:50:BA:00:00:02)", nullptr},
      {{"users", "--name", "GX-410-1"}, 0, "GX-410-1 (00:50:BA:00:00:01)", nullptr},
      {{"users"},
       2,
       "",
       "vornet: users: 2 gateways answered: pick one with --mac, --ip or --name, or all with "
       "--all (see vornet users --help)\n"},
      {{"discover", "--help"}, 0, "Usage: vornet discover [OPTION]...\n", ""},
      {{"users", "--help"}, 0, "\n  --all ", ""},
      {{"help", "config", "set"}, 0, "Usage: vornet config set [OPTION]... FIELD=VALUE...\n", ""},
      {{"config", "set", "-h"}, 0, "\n  --check ", ""},
      {{"help"}, 0, "\nExit status:\n  0   ", ""},
      {{"--version"}, 0, "vornet ", ""},
      {{"upgrade", "--rounds", "5x", "fw.bin"},
       2,
       "",
       "vornet: upgrade: --rounds takes a whole number 1 to 100, not '5x' (see vornet upgrade "
       "--help)\n"},
      {{"upgrade", "fw.bin", "--rounds"},
       2,
       "",
       "vornet: upgrade: option '--rounds' requires an argument (see vornet upgrade --help)\n"},
      {{"upgrade", "fw.bin", "--mac=00:50:BA:00:00:02", "--all"},
       2,
       "",
       "vornet: upgrade: --all and --mac/--ip/--name exclude each other (see vornet upgrade "
       "--help)\n"},
      {{"upgrade", "--help"}, 0, "Usage: vornet upgrade [OPTION]... IMAGE\n", ""},
      {{"help", "upgrade"}, 0, "\n  --interface=NAME|ADDRESS", ""},
  };
  for (const Case& c : cases) {
    std::string out, err, joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(net.run(c.args, &out, &err), c.status) << joined << "\n" << err;
    EXPECT_NE(out.find(c.inOut), std::string::npos) << joined << "\n" << out;
    if (c.err) {
      EXPECT_EQ(err, c.err) << joined;
    }
  }
  // Every help lists every status, as the man page takes it from there.
  for (const char* verb : {"sessions", "upgrade"}) {
    std::string out;
    ASSERT_EQ(net.run({verb, "--help"}, &out), 0);
    // The padding keeps the descriptions in one column: status 8 is looked for with three spaces
    // after it, status 16 with two. The leading newline and indent keep a number inside other text
    // from matching.
    for (int s = 0; s <= 16; ++s)
      EXPECT_NE(out.find("\n  " + std::to_string(s) + (s < 10 ? "   " : "  ")), std::string::npos)
          << verb << " " << s << "\n"
          << out;
  }
}

// Texts are Windows-1252 in the record and UTF-8 everywhere else; what the encoding cannot
// hold is refused naming the field, limits count stored bytes, and other bytes survive.
TEST(Contract, RecordTextIsWindows1252AndShownAsUnicode) {
  LAN_OR_SKIP(net, 1);
  net.gateway(1);
  std::string out, err;
  ASSERT_EQ(
      net.run({"config", "set", "sys.device_alias=Zürich-Süd €", "--yes", "--wait", "0", "--quiet"},
              &out, &err),
      0)
      << err;
  // gatewayd keeps the record it was sent in gwN.cfg, so this checks the bytes that arrived and
  // not vornet's view of them.
  const Bytes stored = readBytes(net.state + "/gw1.cfg");
  ASSERT_EQ(stored.size(), 508u);
  // The twelve characters become twelve bytes, ü as FC and € as 80, and a closing 0. In UTF-8 they
  // would take sixteen. The name starts at byte 32 of the record.
  const Bytes alias{0x5A, 0xFC, 0x72, 0x69, 0x63, 0x68, 0x2D, 0x53, 0xFC, 0x64, 0x20, 0x80, 0};
  EXPECT_EQ(Bytes(stored.begin() + 32, stored.begin() + 45), alias);

  ASSERT_EQ(net.run({"config", "get", "--json", "--quiet"}, &out), 0);
  EXPECT_EQ(json::parse(out)["gateways"][0]["record"]["sys.device_alias"], "Zürich-Süd €") << out;
  ASSERT_EQ(net.run({"discover"}, &out), 0);
  // The gap after the name is part of the expected text: padding counted in UTF-8 bytes would come
  // out shorter and fail here.
  EXPECT_NE(out.find("Zürich-Süd €          192.168.0.1"), std::string::npos) << out;

  // Refused, naming the field; nothing sent.
  EXPECT_EQ(net.run({"config", "set", "sys.device_alias=Büro-Ω€", "--yes"}, &out, &err), 9);
  // The name also holds ü and €, which the encoding has, so the message must single out Ω.
  EXPECT_EQ(err,
            "vornet: sys.device_alias cannot hold 'Ω' (the record holds Windows-1252 text); "
            "nothing sent\n");
  // 20 characters of two UTF-8 bytes each fit the 20 stored bytes; 21 do not.
  EXPECT_EQ(
      net.run({"config", "set", "sys.device_alias=" + std::string(21, 'x'), "--yes"}, &out, &err),
      9);
  EXPECT_NE(err.find("sys.device_alias takes at most 20 bytes (one per Windows-1252 character; "
                     "21 given)"),
            std::string::npos)
      << err;
  // Forty bytes on the command line, twenty in the record: a limit applied before the conversion
  // would refuse this name.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "é";
  EXPECT_EQ(
      net.run({"config", "set", "sys.device_alias=" + twenty, "--yes", "--wait", "0", "--quiet"},
              &out, &err),
      0)
      << err;
  const Bytes after = readBytes(net.state + "/gw1.cfg");
  ASSERT_EQ(after.size(), 508u);
  // A name of full length fills bytes 32 to 51 with no closing 0; byte 52 already belongs to the
  // password.
  EXPECT_EQ(Bytes(after.begin() + 32, after.begin() + 52), Bytes(20, 0xE9));
}

// The odd bytes are planted with a restore, which takes a raw record, and then another field is
// set. That write sends the whole record, so a name passed through text with losses would come
// back changed.
TEST(Contract, BytesOutsideTheEncodingSurviveAWriteOfAnotherField) {
  LAN_OR_SKIP(net, 1);
  net.gateway(1);
  std::string out, err;
  const std::string file = net.dir + "/gw1.cfg";
  ASSERT_EQ(net.run({"config", "get", "-o", file, "--quiet"}), 0);
  Bytes r = readBytes(file);
  ASSERT_EQ(r.size(), 508u);
  // Bytes that Windows-1252 leaves unassigned, and a control character, in the name.
  const Bytes odd{0x81, 0x8D, 0x9D, 0x01, 'A', 0};
  // Six bytes go over the start of the name; the 0 among them ends it, whatever follows.
  std::copy(odd.begin(), odd.end(), r.begin() + 32);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  ASSERT_EQ(net.run({"config", "restore", file, "--yes", "--wait", "0", "--quiet"}, &out, &err), 0)
      << err;
  ASSERT_EQ(net.run({"config", "set", "domain_name=x", "--yes", "--wait", "0", "--json", "--quiet"},
                    &out, &err),
            0)
      << err;
  const json doc = json::parse(out);  // valid JSON despite the bytes
  // Each byte without a Windows-1252 character is shown as the code point of the same number, 0x81
  // as U+0081, which lets it be turned back without loss.
  EXPECT_EQ(doc["gateways"][0]["name"], "\u0081\u008d\u009d\u0001A");
  const Bytes stored = readBytes(net.state + "/gw1.cfg");
  EXPECT_EQ(Bytes(stored.begin() + 32, stored.begin() + 38), odd);
}

// --check shows the differences and sends nothing: no backup, the gateway's record untouched.
TEST(Contract, CheckIsADryRun) {
  LAN_OR_SKIP(net, 1);
  net.gateway(1);
  std::string out, err;
  const std::string file = net.dir + "/before.cfg";
  ASSERT_EQ(net.run({"config", "get", "-o", file, "--quiet"}), 0);
  ASSERT_EQ(net.run({"config", "set", "--check", "DomainNameSrv2=9.9.9.9", "--quiet"}, &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "GX-410-1 (00:50:BA:00:00:01):\n  DomainNameSrv2: 0.0.0.0 -> 9.9.9.9\n");
  ASSERT_EQ(net.run({"config", "restore", "--check", file, "--json", "--quiet"}, &out, &err), 0);
  EXPECT_EQ(json::parse(out)["gateways"][0]["sent"], false);
  // The state directory began empty and gatewayd saves a record when one is written, so a missing
  // file, read as empty, shows that neither check sent anything.
  EXPECT_TRUE(readBytes(net.state + "/gw1.cfg").empty()) << "gatewayd saved a write";
  struct stat st {};
  // stat fails when the directory does not exist. The path follows from the XDG_STATE_HOME that
  // run() sets.
  EXPECT_NE(::stat((net.dir + "/xdg/vornet/backups").c_str(), &st), 0) << "a backup was made";
}

// FIELD=@FILE and FIELD=@-: a password never needs the command line.
TEST(Contract, SecretsComeFromAFileOrStdin) {
  LAN_OR_SKIP(net, 1);
  net.gateway(1);
  std::string out, err;
  const std::string file = net.dir + "/pw";
  writeText(file, "s3cret\n");
  ASSERT_EQ(
      net.run({"config", "set", "sys.user_password=@" + file, "--yes", "--wait", "0", "--quiet"},
              &out, &err),
      0)
      << err;
  // The change report on stdout must not show the new password either.
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  Bytes stored = readBytes(net.state + "/gw1.cfg");
  ASSERT_EQ(stored.size(), 508u);
  EXPECT_EQ(std::string(stored.begin() + 52, stored.begin() + 58), std::string("s3cret"));
  // The last argument of run() selects the shell, which expands $VORNET and feeds the pipe. The
  // doubled backslash leaves \n for printf to turn into a newline.
  ASSERT_EQ(net.run({"printf 'pw2\\n' | \"$VORNET\" config set PPPoE_Account.password=@- --yes "
                     "--wait 0 --quiet"},
                    &out, &err, true),
            0)
      << err;
  stored = readBytes(net.state + "/gw1.cfg");
  // The length is given because a string built from the bare literal would stop at the 0. That
  // fourth byte shows that the newline from stdin did not become part of the password.
  EXPECT_EQ(std::string(stored.begin() + 256, stored.begin() + 260), std::string("pw2\0", 4));
  EXPECT_EQ(
      net.run({"config", "set", "sys.user_password=@" + net.dir + "/missing", "--yes"}, &out, &err),
      7);
  EXPECT_NE(err.find("sys.user_password: cannot read"), std::string::npos) << err;
}

// With --mac the read goes out at once: the gateway answers no discovery at all.
TEST(Contract, AnAddressedReadNeedsNoDiscovery) {
  LAN_OR_SKIP(net, 1);
  const std::string log = net.dir + "/gw1.log";
  // The log is this test's evidence: --verbose makes gatewayd note its replies there.
  net.gateway(1, {"--verbose"}, log);
  std::string out, err;
  ASSERT_EQ(net.run({"config", "get", "--mac", kMac1, "--json", "--quiet"}, &out, &err), 0) << err;
  const json doc = json::parse(out);
  EXPECT_EQ(doc["gateways"][0]["ip"], "192.168.0.1");
  EXPECT_EQ(doc["gateways"][0]["name"], "GX-410-1");
  std::ifstream f(log);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The comma belongs to the search text: without it, a reply numbered 12 would match as well.
  EXPECT_EQ(text.find("reply 1,"), std::string::npos) << "a discovery was answered\n" << text;
  // This also shows that the log was being written, without which the missing discovery reply
  // above would prove nothing.
  EXPECT_NE(text.find("reply 2, 520 bytes"), std::string::npos) << text;
}
