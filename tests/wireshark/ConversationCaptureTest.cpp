// Requests linked to their replies, as Wireshark users know it from DNS: a live capture on the
// virtual LAN of a discovery, a configuration read whose first reply is lost (the PC sends the
// request again), a user list of three pages and its end, a firmware upgrade with its status
// polls, and a datagram on port 777 that is not ours. tshark reads it in two passes, as
// Wireshark does, and the frames are checked against what their raw bytes say.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/VirtualLan.h"
#include "tests/wireshark/Tshark.h"

using namespace std::chrono_literals;
using vtest::Bytes;
using vtest::hex;

namespace {

const char kTcpdump[] = "/usr/bin/tcpdump";
const char kGw1[] = "00:50:BA:00:00:01";
// Not a setup datagram: no magic. Sent to a gateway's port 777, which ignores it.
const char kForeign[] = "48 45 4C 4C 4F 20 67 61 74 65 77 61 79 0A";  // "HELLO gateway\n"

// One frame of the capture as tshark shows it: the bytes from Wireshark's own UDP and TFTP
// dissectors, and what ours made of them.
struct Frame {
  int number = 0;
  double time = 0;
  int dstPort = 0;
  Bytes payload;
  bool tftp = false;
  std::string protocol;
  std::string requestIn, responseIn, responseTime, expert;

  bool setup() const {
    return payload.size() >= 12 && payload[0] == 0x7E && payload[1] == 0xFF && payload[2] == 0xE1 &&
           payload[3] == 0x88;
  }
  int command() const { return setup() ? payload[10] & 0x7F : -1; }
  bool reply() const { return setup() && (payload[10] & 0x80) != 0; }
  bool request() const { return setup() && !reply(); }
  Bytes target() const { return Bytes(payload.begin() + 4, payload.begin() + 10); }
  int index() const { return payload.size() >= 14 ? payload[12] | payload[13] << 8 : -1; }
};

const std::vector<std::string> kFields = {
    "frame.number", "frame.time_relative", "udp.dstport",       "udp.payload",
    "tftp.opcode",  "_ws.col.Protocol",    "vornet.request_in", "vornet.response_in",
    "vornet.time",  "_ws.expert.message",
};

std::vector<Frame> readFrames(const std::string& capture, const std::string& filter = "",
                              std::string* err = nullptr) {
  vtest::TsharkRun run;
  run.twoPass = true;
  run.filter = filter;
  std::vector<std::string> fields = kFields;
  fields[5] = vtest::columnField("Protocol");
  std::vector<Frame> out;
  for (const auto& r : vtest::tsharkFields(capture, fields, run, err)) {
    if (r.size() != kFields.size()) continue;
    Frame f;
    f.number = std::atoi(r[0].c_str());
    f.time = std::atof(r[1].c_str());
    f.dstPort = std::atoi(r[2].c_str());
    f.payload = hex(r[3]);
    f.tftp = !r[4].empty();
    f.protocol = r[5];
    f.requestIn = r[6];
    f.responseIn = r[7];
    f.responseTime = r[8];
    f.expert = r[9];
    out.push_back(f);
  }
  return out;
}

// The request that reply `rep` answers, read from the bytes alone (0 for none): the latest
// request before it with its command, addressed to its gateway or to every gateway, and for
// the user list asking for the page at its index.
int requestOf(const std::vector<Frame>& frames, std::size_t rep) {
  const Frame& r = frames[rep];
  const Bytes all(6, 0xFF);
  for (std::size_t i = rep; i-- > 0;) {
    const Frame& q = frames[i];
    if (!q.request() || q.command() != r.command()) continue;
    if (q.target() != all && q.target() != r.target()) continue;
    if (q.command() == 6 && q.index() != r.index()) continue;
    return q.number;
  }
  return 0;
}

std::vector<int> repliesTo(const std::vector<Frame>& frames, std::size_t req) {
  std::vector<int> out;
  for (std::size_t j = req + 1; j < frames.size(); ++j)
    if (frames[j].reply() && requestOf(frames, j) == frames[req].number)
      out.push_back(frames[j].number);
  return out;
}

// Whether the PC sent request `req` again later (the same bytes).
bool sentAgain(const std::vector<Frame>& frames, std::size_t req) {
  for (std::size_t j = req + 1; j < frames.size(); ++j)
    if (frames[j].request() && frames[j].payload == frames[req].payload) return true;
  return false;
}

std::string join(const std::vector<int>& v) {
  std::string s;
  for (int n : v) s += (s.empty() ? "" : "~") + std::to_string(n);
  return s;
}

std::vector<int> numbers(const std::vector<Frame>& frames) {
  std::vector<int> out;
  for (const auto& f : frames) out.push_back(f.number);
  return out;
}

bool fileHas(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.find(what) != std::string::npos;
}

// The display filters of README's Wireshark section: the first cell of each table row.
std::vector<std::string> readmeFilters() {
  std::ifstream in(vtest::sourceFile("README.md"));
  std::vector<std::string> out;
  bool inside = false;
  const std::regex row("^\\| `([^`]+)` \\|");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Seeing the protocol in Wireshark";
    std::smatch m;
    if (inside && std::regex_search(line, m, row)) out.push_back(m[1]);
  }
  return out;
}

}  // namespace

class ConversationCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>("vornet-conversation");
    s_capture = record(&s_error);
    if (!s_capture.empty()) s_frames = readFrames(s_capture, "", &s_tsharkError);
  }
  static void TearDownTestSuite() { s_dir.reset(); }

  void SetUp() override {
    std::string why;
    if (!vtest::tsharkAvailable(&why)) GTEST_SKIP() << why;
    if (::access(kTcpdump, X_OK) != 0)
      GTEST_SKIP() << kTcpdump << " not installed (Debian package tcpdump)";
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    ASSERT_FALSE(s_capture.empty()) << s_error;
    ASSERT_GT(s_frames.size(), 30u) << s_tsharkError;
  }

  static std::vector<Frame> requests(int command) {
    std::vector<Frame> out;
    for (const auto& f : s_frames)
      if (f.request() && f.command() == command) out.push_back(f);
    return out;
  }
  static std::size_t at(const Frame& f) {
    for (std::size_t i = 0; i < s_frames.size(); ++i)
      if (s_frames[i].number == f.number) return i;
    return 0;
  }

  static std::unique_ptr<TempDir> s_dir;
  static std::string s_capture;
  static std::string s_error;
  static std::string s_tsharkError;
  static std::vector<Frame> s_frames;

 private:
  static std::string record(std::string* error);
};

std::unique_ptr<TempDir> ConversationCapture::s_dir;
std::string ConversationCapture::s_capture;
std::string ConversationCapture::s_error;
std::string ConversationCapture::s_tsharkError;
std::vector<Frame> ConversationCapture::s_frames;

std::string ConversationCapture::record(std::string* error) {
  std::string why;
  if (!vtest::tsharkAvailable(&why) || ::access(kTcpdump, X_OK) != 0 ||
      !VirtualLan::available(&why) || !s_dir->ok())
    return "";
  const std::string cap = s_dir->file("conversation.pcap");
  const std::string dumpLog = s_dir->file("tcpdump.log");
  VirtualLan lan(2);
  if (!lan.ok()) {
    *error = lan.error();
    return "";
  }
  // gw1 loses replies to CMD_GET_CONFIG with probability 0.5; seed 2 draws "lost" first, then
  // "sent" (the test checks that the capture shows exactly that).
  if (lan.startGateway(1, {"--users", "40", "--freeze-clock", "--program-ms", "5000", "--fault",
                           "loss=0.5,only=2", "--seed", "2"}) <= 0 ||
      lan.startGateway(2) <= 0) {
    *error = "gatewayd did not start";
    return "";
  }
  // --immediate-mode: packets reach tcpdump as they come, not when the kernel's buffer block
  // times out, so the last datagrams are written before it is stopped.
  pid_t dump = lan.spawn(
      "pc",
      {kTcpdump, "-i", "eth0", "-n", "-U", "--immediate-mode", "-Z", "root", "-w", cap, "udp"},
      dumpLog);
  for (int i = 0; i < 50 && !fileHas(dumpLog, "listening on"); ++i)
    std::this_thread::sleep_for(100ms);
  if (!fileHas(dumpLog, "listening on")) {
    *error = "tcpdump did not start: " + dumpLog;
    return "";
  }
  const std::string vornet = VirtualLan::binary("vornet");
  const std::string image = s_dir->file("fw.bin");
  const std::vector<std::vector<std::string>> steps = {
      {vornet, "discover"},
      {vornet, "config", "get", "--mac", kGw1, "-o", s_dir->file("gw1.cfg")},
      {vornet, "users", "--mac", kGw1},
      {VirtualLan::binary("gatewayd"), "--make-image", image, "--version", "2.05", "--size",
       "1100"},
      {vornet, "upgrade", image, "--mac", kGw1, "--quiet"},
  };
  for (const auto& argv : steps) {
    std::string out, err;
    if (lan.run("pc", argv, &out, 60s, &err) != 0) {
      *error = argv[1] + " " + argv[2] + " failed: " + err;
      return "";
    }
  }
  // From port 777 to port 777 by broadcast, as setup datagrams go: an ephemeral source port
  // could be another protocol's, and a broadcast waits for no address resolution.
  int fd = lan.udpSocket("pc", 777);
  const Bytes foreign = hex(kForeign);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(777);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  const bool sent = fd >= 0 && ::sendto(fd, foreign.data(), foreign.size(), 0,
                                        reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
  if (fd >= 0) ::close(fd);
  if (!sent) {
    *error = "the foreign datagram could not be sent";
    return "";
  }
  std::this_thread::sleep_for(300ms);
  lan.stop(dump);
  return cap;
}

TEST_F(ConversationCapture, EveryReplyNamesItsRequestAndEveryRequestItsReplies) {
  std::map<int, std::vector<int>> answeredBy;  // request frame -> reply frames
  for (std::size_t i = 0; i < s_frames.size(); ++i)
    if (s_frames[i].request())
      for (int r : repliesTo(s_frames, i)) answeredBy[s_frames[i].number].push_back(r);
  std::map<int, const Frame*> byNumber;
  for (const auto& f : s_frames) byNumber[f.number] = &f;

  int replies = 0;
  for (const auto& f : s_frames) {
    SCOPED_TRACE("frame " + std::to_string(f.number));
    if (f.request()) {
      EXPECT_EQ(f.responseIn, join(answeredBy[f.number]));
      EXPECT_EQ(f.requestIn, "");
    } else if (f.reply()) {
      ++replies;
      const int req = requestOf(s_frames, at(f));
      ASSERT_NE(req, 0) << "a reply that answers nothing in this capture";
      EXPECT_EQ(f.requestIn, std::to_string(req));
      EXPECT_EQ(f.responseIn, "");
      // The response time is the distance between the two frames, a few milliseconds here.
      const double expected = f.time - byNumber[req]->time;
      EXPECT_NEAR(std::atof(f.responseTime.c_str()), expected, 1e-8) << f.responseTime;
      EXPECT_LT(expected, 0.5);
    }
  }
  EXPECT_GT(replies, 15);

  // Discovery went to every gateway: each request of vornet's first round has both replies.
  const auto discover = requests(1);
  ASSERT_GE(discover.size(), 3u);
  EXPECT_EQ(std::count(discover[0].responseIn.begin(), discover[0].responseIn.end(), '~'), 1)
      << discover[0].responseIn;
  // Page N answered by page N, each page once: 0, 16, 32 and the end at 40.
  std::vector<int> pages;
  for (const auto& q : requests(6)) {
    pages.push_back(q.index());
    ASSERT_EQ(q.responseIn.find('~'), std::string::npos) << q.responseIn;
    ASSERT_FALSE(q.responseIn.empty()) << "page " << q.index();
    EXPECT_EQ(byNumber[std::atoi(q.responseIn.c_str())]->index(), q.index());
  }
  EXPECT_EQ(pages, (std::vector<int>{0, 16, 32, 40}));
  // The upgrade request is acknowledged; the last status poll gets "Programming... Done".
  ASSERT_EQ(requests(10).size(), 1u);
  EXPECT_FALSE(requests(10)[0].responseIn.empty());
  const auto polls = requests(11);
  ASSERT_GE(polls.size(), 2u);
  const Frame* done = byNumber[std::atoi(polls.back().responseIn.c_str())];
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->payload[12], 0x92);
}

TEST_F(ConversationCapture, TheRequestWhoseReplyWasLostIsFlagged) {
  // The configuration read: the first reply lost, the PC's re-send answered.
  const auto reads = requests(2);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].responseIn, "");
  EXPECT_EQ(reads[0].expert, "No reply before the next Get config request (frame " +
                                 std::to_string(reads[1].number) + ")");
  EXPECT_NE(reads[1].responseIn, "");
  EXPECT_EQ(reads[1].expert, "");

  // The status polls while the gateway programs are flagged the same way; nothing answered
  // and nothing that the PC did not send again is.
  int flaggedPolls = 0;
  for (std::size_t i = 0; i < s_frames.size(); ++i) {
    const Frame& f = s_frames[i];
    if (!f.request()) continue;
    SCOPED_TRACE("frame " + std::to_string(f.number));
    const bool flagged = f.expert.find("No reply before the next") != std::string::npos;
    EXPECT_EQ(flagged, repliesTo(s_frames, i).empty() && sentAgain(s_frames, i));
    if (flagged && f.command() == 11) {
      ++flaggedPolls;
      EXPECT_EQ(f.expert.substr(0, 40), "No reply before the next FW status reque");
    }
  }
  EXPECT_GE(flaggedPolls, 1);
}

TEST_F(ConversationCapture, ADatagramOnPort777WithoutTheMagicIsNotClaimed) {
  const Bytes foreign = hex(kForeign);
  int seen = 0;
  for (const auto& f : s_frames) {
    if (f.payload != foreign) continue;
    ++seen;
    EXPECT_EQ(f.dstPort, 777);
    EXPECT_EQ(f.protocol, "UDP");
    EXPECT_EQ(f.expert, "");
  }
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(readFrames(s_capture, "vornet && udp.payload == " +
                                        std::string("48:45:4c:4c:4f:20:67:61:74:65:77:61:79:0a"))
                  .empty());
}

// Each filter that README shows selects exactly the frames its line describes, worked out
// here from the frames' bytes; README shows no filter that this table does not check.
TEST_F(ConversationCapture, ReadmeFiltersMatchTheFramesTheyDescribe) {
  using Pick = bool (*)(const std::vector<Frame>&, std::size_t);
  const std::map<std::string, Pick> expected = {
      {"vornet", [](const std::vector<Frame>& v, std::size_t i) { return v[i].setup(); }},
      {"vornet.magic == 0x7effe188",
       [](const std::vector<Frame>& v, std::size_t i) { return v[i].setup(); }},
      {"vornet.reply == 0 && !vornet.response_in",
       [](const std::vector<Frame>& v, std::size_t i) {
         return v[i].request() && repliesTo(v, i).empty();
       }},
      {"vornet.no_reply",
       [](const std::vector<Frame>& v, std::size_t i) {
         return v[i].request() && repliesTo(v, i).empty() && sentAgain(v, i);
       }},
      {"vornet.request_in",
       [](const std::vector<Frame>& v, std::size_t i) { return v[i].reply(); }},
      {"vornet.cmd == 2",
       [](const std::vector<Frame>& v, std::size_t i) { return v[i].command() == 2; }},
      {"vornet.cmd == 6 && vornet.user.index == 16",
       [](const std::vector<Frame>& v, std::size_t i) {
         return v[i].command() == 6 && v[i].index() == 16;
       }},
      {"vornet.cfg.dhcp_opt.dhcp_end_addr == 192.168.0.199",
       [](const std::vector<Frame>& v, std::size_t i) {
         const Bytes& p = v[i].payload;
         return v[i].reply() && v[i].command() == 2 && p.size() == 520 && p[102] == 192 &&
                p[103] == 168 && p[104] == 0 && p[105] == 199;
       }},
      {"vornet.fw.status == 146",
       [](const std::vector<Frame>& v, std::size_t i) {
         return v[i].reply() && v[i].command() == 11 && v[i].index() == 146;
       }},
      {"vornet.cmd in {10, 11} or tftp",
       [](const std::vector<Frame>& v, std::size_t i) {
         return v[i].command() == 10 || v[i].command() == 11 || v[i].tftp;
       }},
      {"udp.port == 777 && !vornet",
       [](const std::vector<Frame>& v, std::size_t i) {
         return !v[i].setup() && !v[i].tftp && v[i].dstPort == 777;
       }},
  };
  const auto shown = readmeFilters();
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), expected.size());
  for (const auto& filter : shown) {
    SCOPED_TRACE(filter);
    auto it = expected.find(filter);
    ASSERT_NE(it, expected.end()) << "README shows a filter that no test checks";
    std::vector<int> want;
    for (std::size_t i = 0; i < s_frames.size(); ++i)
      if (it->second(s_frames, i)) want.push_back(s_frames[i].number);
    EXPECT_FALSE(want.empty()) << "the capture holds no frame for this filter";
    EXPECT_EQ(join(numbers(readFrames(s_capture, filter))), join(want));
  }
}

// The colouring rules that ship with the plugin, as Wireshark would apply them after an
// import: problems in one colour, the firmware upgrade in another, the rest uncoloured.
TEST_F(ConversationCapture, ColouringRulesMarkProblemsAndTheUpgrade) {
  TempDir config("vornet-colours");
  ASSERT_TRUE(config.ok());
  writeFile(config.file("colorfilters"),
            readFile(vtest::sourceFile("wireshark/vornet.colorfilters")));
  vtest::TsharkRun run;
  run.twoPass = true;
  run.configDir = config.path().string();
  std::string err;
  const auto rows =
      vtest::tsharkFields(s_capture, {"frame.number", "frame.coloring_rule.name"}, run, &err);
  ASSERT_EQ(rows.size(), s_frames.size()) << err;
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Frame& f = s_frames[i];
    SCOPED_TRACE("frame " + rows[i].at(0));
    ASSERT_EQ(rows[i].size(), 2u);
    std::string want;
    if (f.request() && repliesTo(s_frames, i).empty() && sentAgain(s_frames, i))
      want = "Vornet: errors and no reply";
    else if (f.command() == 10 || f.command() == 11 || f.tftp)
      want = "Vornet: firmware upgrade";
    EXPECT_EQ(rows[i][1], want);
    ++seen[rows[i][1]];
  }
  EXPECT_GE(seen["Vornet: errors and no reply"], 2);
  EXPECT_GE(seen["Vornet: firmware upgrade"], 8);
  EXPECT_GE(seen[""], 10);
}

// Hand-made exchanges for the cases a live capture does not show: two PCs asking one gateway,
// a reply sent to one PC's socket, pages answered out of order, one broadcast answered twice.
// Frames are one second apart.
TEST(RequestLinks, TwoPcsPagesAndABroadcast) {
  std::string why;
  if (!vtest::tsharkAvailable(&why)) GTEST_SKIP() << why;
  TempDir dir("vornet-links");
  ASSERT_TRUE(dir.ok());
  const char* pcA = "192.168.0.200";
  const char* pcB = "192.168.0.201";
  const Bytes get = hex("7E FF E1 88 00 50 BA 00 00 01 02 00");
  Bytes config = hex("7E FF E1 88 00 50 BA 00 00 01 82 00");
  config.resize(520, 0);
  auto page = [](const char* index, bool reply) {
    return hex(std::string("7E FF E1 88 00 50 BA 00 00 01 ") + (reply ? "86" : "06") + " 00 " +
               index + (reply ? " 00 00  88 13 00 00" : " 00 00"));
  };
  Bytes discovery = hex("7E FF E1 88 00 50 BA 00 00 01 81 00");
  discovery.resize(98, 0);
  Bytes discovery2 = discovery;
  discovery2[9] = 2;
  const std::vector<vtest::Datagram> frames = {
      {get, 777, 777, pcA},                            // 1 A asks
      {get, 777, 777, pcB},                            // 2 B asks
      {config, 777, 777, "192.168.0.1"},               // 3 answers B, the latest
      {get, 777, 777, pcA},                            // 4 A asks again: 1 had no reply
      {get, 777, 777, pcB},                            // 5 B asks again, after its answer
      {config, 777, 777, "192.168.0.1", pcA},          // 6 sent to A's socket: answers 4
      {page("00 00", false), 777, 777, pcA},           // 7 page 0
      {page("10 00", false), 777, 777, pcA},           // 8 page 16
      {page("00 00", true), 777, 777, "192.168.0.1"},  // 9 page 0, late: answers 7
      {page("10 00", true), 777, 777, "192.168.0.1"},  // 10 page 16: answers 8
      {hex("7E FF E1 88 FF FF FF FF FF FF 01 00"), 777, 777, pcA},  // 11 discovery
      {discovery, 777, 777, "192.168.0.1"},                         // 12 gw1
      {discovery2, 777, 777, "192.168.0.2"},                        // 13 gw2
  };
  const std::string cap = dir.file("links.pcap");
  ASSERT_TRUE(vtest::writePcap(cap, frames));
  vtest::TsharkRun run;
  run.twoPass = true;
  std::string err;
  const auto rows = vtest::tsharkFields(cap,
                                        {"frame.number", "vornet.request_in", "vornet.response_in",
                                         "vornet.time", "_ws.expert.message"},
                                        run, &err);
  const std::vector<std::vector<std::string>> expected = {
      {"1", "", "", "", "No reply before the next Get config request (frame 4)"},
      {"2", "", "3", "", ""},
      {"3", "2", "", "1.000000000", ""},
      {"4", "", "6", "", ""},
      {"5", "", "", "", ""},
      {"6", "4", "", "2.000000000", ""},
      {"7", "", "9", "", ""},
      {"8", "", "10", "", ""},
      {"9", "7", "", "2.000000000", ""},
      {"10", "8", "", "2.000000000", ""},
      {"11", "", "12~13", "", ""},
      {"12", "11", "", "1.000000000", ""},
      {"13", "11", "", "2.000000000", ""},
  };
  ASSERT_EQ(rows.size(), expected.size()) << err;
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]);
}
