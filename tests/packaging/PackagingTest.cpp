// What the packages rely on in the built programs: library paths that never name the current
// folder, --help and --version without a display, manual pages that say what --help says, the
// bash completion, and a capability that Qt's plugins and listeners do not get.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qping/SecureStart.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBin = fs::path(VORNET_BINARY_DIR) / "bin";
const std::string kVersion = VORNET_PROJECT_VERSION;

struct Output {
  int status;
  std::string out;
};

// Runs a shell command line made of fixed text and our own paths; stdout only.
Output run(const std::string& cmd) {
  Output r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool isElf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char m[4] = {};
  in.read(m, 4);
  return in && m[0] == 0x7f && m[1] == 'E' && m[2] == 'L' && m[3] == 'F';
}

// Without a display, a Wayland socket or a Qt platform, as a script or help2man runs it.
const std::string kBare = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";

// An empty entry (a leading, trailing or doubled ':') or a relative one is a folder relative
// to wherever the program is started: a planted library there would be loaded.
TEST(BuildTree, EveryElfFileNamesOnlyAbsoluteOrOriginLibraryPaths) {
  int checked = 0;
  for (const char* dir : {"bin", "lib"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(VORNET_BINARY_DIR) / dir)) {
      if (!e.is_regular_file() || e.is_symlink() || !isElf(e.path())) continue;
      ++checked;
      const Output r = run("readelf -d " + quote(e.path().string()) + " 2>/dev/null");
      std::smatch m;
      std::string text = r.out;
      const std::regex entry(R"(\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\])");
      for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
           it != std::sregex_iterator(); ++it) {
        const std::string paths = (*it)[2];
        std::vector<std::string> parts;
        std::string part;
        std::istringstream in(paths + ":");
        while (std::getline(in, part, ':')) parts.push_back(part);
        bool ok = true;
        for (const std::string& p : parts)
          ok = ok && !p.empty() && (p[0] == '/' || p.rfind("$ORIGIN", 0) == 0);
        EXPECT_TRUE(ok) << e.path() << ": " << (*it)[1] << " [" << paths
                        << "] has an empty or relative entry";
      }
    }
  }
  EXPECT_GE(checked, 6) << "the programs and libraries were not found in " VORNET_BINARY_DIR;
}

TEST(Programs, AnswerHelpAndVersionWithoutADisplay) {
  for (const char* prog : {"setup", "vornet", "gatewayd", "cfgdump", "QPing"}) {
    SCOPED_TRACE(prog);
    const std::string exe = quote((kBin / prog).string());
    const Output version = run(kBare + exe + " --version 2>&1");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(prog) + " " + kVersion + "\n");
    const Output help = run(kBare + exe + " --help 2>&1");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + prog, 0), 0u) << help.out;
  }
}

// gatewayd's --version once named the image builder's version; scripts still say so.
TEST(Programs, GatewaydKeepsTheOldImageVersionSpellingWithAWarning) {
  TempDir tmp("vornet-img");
  const fs::path dir = tmp.path();
  const std::string gw = quote((kBin / "gatewayd").string());
  auto make = [&](const std::string& name, const std::string& opt, const std::string& ver) {
    return run(gw + " --make-image " + quote((dir / name).string()) + " " + opt + " " + ver +
               " --size 600 2>&1");
  };
  const Output fresh = make("new.bin", "--image-version", "2.05");
  const Output old = make("old.bin", "--version", "2.05");
  const Output other = make("other.bin", "--image-version", "2.06");
  EXPECT_EQ(fresh.status, 0) << fresh.out;
  EXPECT_EQ(fresh.out, "");
  EXPECT_EQ(old.status, 0) << old.out;
  EXPECT_EQ(old.out, "gatewayd: warning: --version X.YY is now --image-version X.YY\n");
  EXPECT_EQ(readFile(dir / "old.bin"), readFile(dir / "new.bin"));
  EXPECT_EQ(readFile(dir / "new.bin").size(), 600u);
  EXPECT_NE(readFile(dir / "other.bin"), readFile(dir / "new.bin"));
  const Output bad = make("bad.bin", "--image-version", "two");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "gatewayd: bad --image-version (see gatewayd --help)\n");
  fs::remove_all(dir);
}

// Lower case, every run of anything but letters and digits one space: what is left of a text
// once roff has set it.
std::string words(const std::string& s) {
  std::string w;
  for (char c : s) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!w.empty() && w.back() != ' ')
      w += ' ';
  }
  return w;
}

std::string collapse(const std::string& s) {
  std::string w;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!w.empty() && w.back() != ' ') w += ' ';
    } else {
      w += c;
    }
  }
  return w;
}

// The texts a program's help consists of: its --help, and each verb's --help where the verb
// has one of its own (whatever the usage lines name).
std::vector<std::string> helpTexts(const std::string& prog) {
  const std::string exe = quote((kBin / prog).string());
  const std::string main = run(kBare + exe + " --help 2>/dev/null").out;
  std::vector<std::string> texts{main};
  const std::regex usage("(?:^|\\n)(?:Usage:)? +" + prog + " ([a-z][a-z-]*)");
  std::set<std::string> verbs;
  for (auto it = std::sregex_iterator(main.begin(), main.end(), usage);
       it != std::sregex_iterator(); ++it)
    verbs.insert((*it)[1]);
  for (const std::string& v : verbs) {
    const Output r = run(kBare + exe + " " + v + " --help 2>/dev/null");
    if (r.status == 0 && !r.out.empty() && r.out != main) texts.push_back(r.out);
  }
  return texts;
}

TEST(ManPages, SayEverythingTheHelpTextsSay) {
  if (run("command -v man > /dev/null").status != 0) GTEST_SKIP() << "man is not installed";
  for (const std::string prog : {"vornet", "setup", "gatewayd", "cfgdump", "QPing"}) {
    SCOPED_TRACE(prog);
    const fs::path page = fs::path(VORNET_BINARY_DIR) / "man" / (prog + ".1.gz");
    ASSERT_TRUE(fs::exists(page)) << page;
    const std::string man =
        run("MANWIDTH=200 man --nh --nj -l " + quote(page.string()) + " 2>/dev/null").out;
    const std::string manRaw = collapse(man), manWords = words(man);
    ASSERT_FALSE(manWords.empty());
    for (const std::string& help : helpTexts(prog)) {
      // Every option.
      const std::regex option(R"((?:^|[\s\[|(,])(--?[A-Za-z][A-Za-z0-9-]*))");
      for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
           it != std::sregex_iterator(); ++it)
        EXPECT_NE(manRaw.find((*it)[1]), std::string::npos) << "option " << (*it)[1];
      // Every verb.
      const std::regex usage("(?:^|\\n)(?:Usage:)? +" + prog + " ([a-z][a-z-]*)");
      for (auto it = std::sregex_iterator(help.begin(), help.end(), usage);
           it != std::sregex_iterator(); ++it)
        EXPECT_NE(manWords.find(words(prog + " " + std::string((*it)[1]))), std::string::npos)
            << "verb " << (*it)[1];
      // Every exit status, with what it means: the paragraph as a whole.
      std::smatch m;
      if (std::regex_search(help, m, std::regex("[Ee]xit status"))) {
        std::string para = help.substr(static_cast<std::size_t>(m.position(0)));
        para = para.substr(0, para.find("\n\n"));
        EXPECT_NE(manWords.find(words(para)), std::string::npos) << "exit statuses:\n" << para;
      }
    }
  }
}

// bash's completion for vornet, sourced as bash-completion does, asked at several points of
// a command line. Each case prints COMPREPLY sorted, one per line.
std::string complete(const std::vector<std::string>& line, const std::string& prefix = "") {
  std::string words;
  for (const std::string& w : line) words += " " + quote(w);
  const std::string script =
      "source /usr/share/bash-completion/bash_completion; source " +
      quote(std::string(VORNET_SOURCE_DIR) + "/packaging/completions/vornet.bash") +
      "; PATH=" + quote(kBin.string()) + ":$PATH; COMP_WORDS=(" + words +
      "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
      "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}; _vornet; " +
      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  return run(prefix + "bash -c " + quote(script) + " 2>&1").out;
}

TEST(Completion, BashCompletesVerbsOptionsAndFieldNames) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion"))
    GTEST_SKIP() << "bash-completion is not installed (.ci/packages.d/debian.txt)";
  struct Case {
    std::vector<std::string> line;
    std::string expected;
  } cases[] = {
      {{"vornet", ""}, "config\ndiscover\nreset\nsessions\nupgrade\nusers\nwan\n"},
      {{"vornet", "co"}, "config\n"},
      {{"vornet", "config", ""}, "diff\nfields\nget\nrestore\nset\n"},
      {{"vornet", "--ver"}, "--version\n"},
      {{"vornet", "discover", "--js"}, "--json\n"},
      {{"vornet", "upgrade", "img.bin", "--qu"}, "--quiet\n"},
      {{"vornet", "config", "set", "protected_info.WAN_n"}, "protected_info.WAN_node_addr=\n"},
      {{"vornet", "discover", "--interface", "l"}, "lo\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.line) line += w + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(complete(c.line), c.expected);
  }
}

// The MACs and addresses after --mac and --ip come from a discovery on the LAN.
TEST(Completion, BashCompletesMacsAndAddressesFromADiscovery) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion"))
    GTEST_SKIP() << "bash-completion is not installed (.ci/packages.d/debian.txt)";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for the virtual LAN";
  const std::string vlan = "VORNET_BIN=" + quote(kBin.string()) + " timeout 60 " +
                           quote(std::string(VORNET_SOURCE_DIR) + "/tools/vlan") +
                           " run --gateways 2 -- ";
  if (run(quote(std::string(VORNET_SOURCE_DIR) + "/tools/vlan") + " check >/dev/null 2>&1")
          .status != 0)
    GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(complete({"vornet", "users", "--mac", ""}, vlan),
            "00:50:BA:00:00:01\n00:50:BA:00:00:02\n");
  EXPECT_EQ(complete({"vornet", "wan", "--ip", "192.168.0."}, vlan), "192.168.0.1\n192.168.0.2\n");
}

// The Wayland app_id, which docks match to the installed desktop entry: each program on
// weston's headless backend, with the client's protocol log. In a network namespace of its
// own, so that setup's discovery stays inside.
TEST(Wayland, EachWindowNamesItsDesktopEntry) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a network namespace)";
  if (run("command -v weston > /dev/null").status != 0)
    GTEST_SKIP() << "weston is not installed (.ci/packages.d/debian.txt)";
  if (run("ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so > /dev/null 2>&1").status !=
      0)
    GTEST_SKIP() << "Qt's Wayland platform is not installed (qt6-wayland)";
  TempDir tmp("vornet-wl");
  const fs::path dir = tmp.path();
  fs::permissions(dir, fs::perms::owner_all);
  const std::string d = quote(dir.string());
  auto appId = [&](const std::string& prog) {
    const std::string script =
        "ip link set lo up; export XDG_RUNTIME_DIR=" + d +
        "; "
        "weston --backend=headless-backend.so --socket=wl-vornet --idle-time=0 >" +
        d + "/weston.log 2>&1 & w=$!; i=0; while [ ! -e " + d +
        "/wl-vornet ] && [ $i -lt 100 ]; do "
        "sleep 0.1; i=$((i + 1)); done; "
        "env -u DISPLAY WAYLAND_DISPLAY=wl-vornet WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland "
        "HOME=" +
        d + " timeout 8 " + quote((kBin / prog).string()) + " 127.0.0.1 >" + d +
        "/log 2>&1; kill $w; wait $w";
    run("timeout 30 unshare -n sh -c " + quote(script));
    const std::string log = readFile(dir / "log");
    std::smatch m;
    return std::regex_search(log, m, std::regex(R"re(set_app_id\("([^"]*)"\))re"))
               ? m[1].str()
               : "none in:\n" + log;
  };
  EXPECT_EQ(appId("QPing"), "org.vornet.QPing");
  EXPECT_EQ(appId("setup"), "org.vornet.Setup");
  fs::remove_all(dir);
}

// What is left of QT_QPA_PLATFORM in secure-execution mode: the display servers' platforms
// and the headless ones, without their options.
TEST(SecureStart, KeepsOnlyPlatformsThatNeitherListenNorLoadTheUsersCode) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"vnc:port=80", ""},
      {"vnc:port=80;offscreen", "offscreen"},
      {"wayland;xcb", "wayland;xcb"},
      {"offscreen:configfile=/home/u/screens.json", "offscreen"},
      {"xcb:nomitshm", "xcb"},
      {"eglfs", ""},
      {"linuxfb:fb=/dev/fb0;minimal", "minimal"},
      {"webgl:port=8080", ""},
      {";;wayland-egl;", "wayland-egl"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(securestart::safePlatformList(c.given), c.kept) << c.given;
}

// The installed programs with the capability, run by an ordinary user: `cmake --install` of
// this build into a staging folder that a mount namespace of the test's own shows at the
// configured prefix, so that the absolute library path the programs carry leads there.
struct Ports {
  std::set<unsigned> tcpListen, udp;
};

Ports parsePorts(const std::string& tcp, const std::string& udp) {
  Ports p;
  auto scan = [](const std::string& table, bool listenOnly, std::set<unsigned>& into) {
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state;
      if (!(f >> slot >> local >> remote >> state) || slot == "sl") continue;
      if (listenOnly && state != "0A") continue;
      into.insert(
          static_cast<unsigned>(std::stoul(local.substr(local.rfind(':') + 1), nullptr, 16)));
    }
  };
  scan(tcp, true, p.tcpListen);
  scan(udp, false, p.udp);
  return p;
}

class CapabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (setcap, mount and network namespaces)";
    if (prefix_ == "/usr" || prefix_ == "/")
      GTEST_SKIP() << "configured for " << prefix_ << ": tools/package-check covers that";
    for (const char* tool : {"setcap", "setpriv", "unshare", "ip"})
      if (run(std::string("command -v ") + tool + " > /dev/null").status != 0)
        GTEST_SKIP() << tool << " is not installed";
    tmp_ = std::make_unique<TempDir>("vornet-cap");
    dir_ = tmp_->path();
    fs::create_directories(dir_ / "home");
    fs::create_directories(prefix_);
    const Output inst = run("DESTDIR=" + quote((dir_ / "root").string()) +
                            " " VORNET_CMAKE " --install " VORNET_BINARY_DIR " > /dev/null 2>&1");
    ASSERT_EQ(inst.status, 0);
    ASSERT_EQ(
        run("chmod 755 " + quote(dir_.string()) + " && chown nobody " +
            quote((dir_ / "home").string()) + " && chmod 700 " + quote((dir_ / "home").string()))
            .status,
        0);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string staged(const std::string& rel) {
    return (dir_ / "root").string() + prefix_ + "/" + rel;
  }
  int setcap(const std::string& prog) {
    return run("setcap cap_net_bind_service=+ep " + quote(staged("bin/" + prog))).status;
  }

  // Runs `script` as root in a mount and network namespace of its own, where the staged tree
  // is at the prefix and a veth pair gives setup a LAN to broadcast on (nothing leaves
  // the namespace); `asNobody` starts a command as nobody with a bare environment.
  Output inNamespaces(const std::string& script) {
    const std::string setupNs =
        "mount --make-rprivate / && mount --bind " + quote(staged("")) + " " + quote(prefix_) +
        " && ip link set lo up && ip link add d0 type veth peer name d1 && "
        "ip addr add 192.168.0.200/24 brd + dev d0 && ip link set d1 up && ip link set d0 up"
        " || exit 99; ";
    return run("timeout 60 unshare -m -n sh -c " + quote(setupNs + script) + " 2>&1");
  }
  std::string asNobody(const std::string& env) {
    const std::string home = (dir_ / "home").string();
    return "setpriv --reuid=nobody --regid=nogroup --clear-groups env -i HOME=" + quote(home) +
           " XDG_RUNTIME_DIR=" + quote(home) + " XDG_CONFIG_HOME=" + quote(home) + " " + env + " ";
  }

  // setup as nobody with the given Qt platform and a planted style plugin: waits until the
  // plugin left its mark and a TCP port listens, or `seconds` have passed, then reads its
  // sockets and ends it.
  Ports startSetup(const std::string& platform, int seconds) {
    const std::string home = (dir_ / "home").string();
    const std::string env = "QT_PLUGIN_PATH=" + quote(VORNET_PLANTED_DIR) +
                            " QT_STYLE_OVERRIDE=planted QT_QPA_PLATFORM=" + quote(platform) +
                            " VORNET_PLANTED_MARK=" + quote(home + "/mark");
    const Output r =
        inNamespaces(asNobody(env) + quote(prefix_ + "/bin/setup") + " >" + quote(home + "/log") +
                     " 2>&1 & pid=$!; i=0; while [ $i -lt " + std::to_string(seconds * 10) +
                     " ]; do "
                     "  [ -e " +
                     quote(home + "/mark") +
                     " ] && cat /proc/$pid/net/tcp* | grep -q ' 0A ' && break; "
                     "  kill -0 $pid 2>/dev/null || break; sleep 0.1; i=$((i + 1)); done; "
                     "cat /proc/$pid/net/tcp /proc/$pid/net/tcp6 > " +
                     quote(home + "/tcp") +
                     "; "
                     "cat /proc/$pid/net/udp /proc/$pid/net/udp6 > " +
                     quote(home + "/udp") +
                     "; "
                     "kill -0 $pid 2>/dev/null && echo running > " +
                     quote(home + "/alive") +
                     "; "
                     "kill $pid; wait $pid");
    EXPECT_NE(r.status, 99) << r.out;
    return parsePorts(readFile(dir_ / "home/tcp"), readFile(dir_ / "home/udp"));
  }
  bool marked() { return fs::exists(dir_ / "home/mark"); }

  const std::string prefix_ = VORNET_INSTALL_PREFIX;
  std::unique_ptr<TempDir> tmp_;
  fs::path dir_;
};

// The loader ignores $ORIGIN for a program with a file capability: the installed programs
// must find their libraries all the same.
TEST_F(CapabilityTest, APrefixInstallWithTheCapabilityStartsAsAnOrdinaryUser) {
  ASSERT_EQ(setcap("vornet"), 0);
  ASSERT_EQ(setcap("setup"), 0);
  const Output r = inNamespaces(asNobody("") + quote(prefix_ + "/bin/vornet") + " --version; " +
                                asNobody("") + quote(prefix_ + "/bin/setup") + " --version; " +
                                "grep CapEff /proc/self/status >/dev/null");
  EXPECT_EQ(r.out, "vornet " + kVersion + "\nsetup " + kVersion + "\n");
}

TEST_F(CapabilityTest, QtLoadsNoPlantedPluginAndOpensNoListenerWithTheCapability) {
  ASSERT_EQ(setcap("setup"), 0);
  const Ports ports = startSetup("vnc:port=80;offscreen", 4);
  EXPECT_FALSE(marked()) << readFile(dir_ / "home/mark");
  EXPECT_EQ(ports.tcpListen, std::set<unsigned>{}) << readFile(dir_ / "home/log");
  // Still running at the end: setup started on the platform that was left, offscreen.
  EXPECT_EQ(readFile(dir_ / "home/alive"), "running\n") << readFile(dir_ / "home/log");
  for (unsigned port : ports.udp) EXPECT_TRUE(port == 777 || port == 69) << "udp " << port;
}

// The same program without the capability loads the plugin and opens the VNC listener: what
// the test above plants would work.
TEST_F(CapabilityTest, WithoutTheCapabilityTheUsersOwnPluginAndListenerAreTheirs) {
  const Ports ports = startSetup("vnc:port=5999;offscreen", 10);
  EXPECT_TRUE(marked());
  EXPECT_EQ(readFile(dir_ / "home/mark"), "planted plugin ran, CapEff:\t0000000000000000\n");
  EXPECT_EQ(ports.tcpListen, std::set<unsigned>{5999});
}

}  // namespace
