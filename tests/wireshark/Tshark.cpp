/*
 * Runs tshark as a child process and turns its text output into rows of strings for the tests.
 * Captures come from outside or from writePcap, which wraps payloads in Ethernet, IPv4 and UDP
 * headers. tsharkFields builds the command line, loads the Lua dissector and splits the output at
 * '|'; dissectorGlossary lists the registered fields instead. Both go through runProgram and
 * ignore its exit code, so callers see a failure as missing rows plus the text in `err`.
 */
#include "tests/wireshark/Tshark.h"
#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vtest {

namespace {

const char kTshark[] = "/usr/bin/tshark";

// Runs argv to its end (at most 120 s), stdout into *out, stderr into *err; `env` ("NAME=value")
// is added to the environment.
int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err,
               const std::vector<std::string>& env = {}) {
  // stderr goes to a file, not a second pipe: the parent reads only stdout until its end, and a
  // full stderr pipe would block both sides.
  char errName[] = "/tmp/vornet-tshark-err-XXXXXX";
  int errFd = ::mkstemp(errName);
  int pipeFds[2];
  if (errFd < 0 || ::pipe(pipeFds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(errFd, 2);
    ::close(pipeFds[0]);
    ::alarm(120);  // a hung tshark ends itself
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Runs in the child, so the test's own environment stays as it was.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buf[65536];
  ssize_t n;
  // Ends when the last write end of the pipe closes, which is why the parent closes its own copy
  // first. Text is appended to *out, while *err is replaced.
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
    out->append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream e(errName);
  err->assign(std::istreambuf_iterator<char>(e), {});
  ::close(errFd);
  ::unlink(errName);
  // A signal maps to 128 plus its number: the alarm, signal 14, gives 142. A program that cannot
  // be started gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Keeps empty parts, so columns stay in place: "a||c" gives three parts and an empty string gives
// one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// Writes byte by byte, so the file is little-endian on any host.
void putLe16(std::ofstream& o, uint16_t v) {
  char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  o.write(b, 2);
}
void putLe32(std::ofstream& o, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  o.write(b, 4);
}
void putBe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
// inet_pton already yields network order, so the four bytes are copied as they lie in memory.
void putAddr(Bytes& b, const char* dotted) {
  in_addr a{};
  ::inet_pton(AF_INET, dotted, &a);
  const auto* p = reinterpret_cast<const uint8_t*>(&a.s_addr);
  b.insert(b.end(), p, p + 4);
}

}  // namespace

// The environment variable wins over the path compiled in.
std::string sourceFile(const std::string& relative) {
  const char* src = std::getenv("VORNET_SOURCE_DIR");
  return std::string(src ? src : VORNET_SOURCE_DIR) + "/" + relative;
}

std::string luaScript() { return sourceFile("wireshark/vornet_setup.lua"); }

bool tsharkAvailable(std::string* whyNot) {
  if (::access(kTshark, X_OK) != 0) {
    *whyNot = std::string(kTshark) + " not installed (Debian package tshark)";
    return false;
  }
  return true;
}

// Returns false when the file could not be opened or a write failed.
bool writePcap(const std::string& path, const std::vector<Datagram>& datagrams) {
  std::ofstream o(path, std::ios::binary);
  putLe32(o, 0xA1B2C3D4);  // microsecond timestamps
  putLe16(o, 2);
  putLe16(o, 4);
  putLe32(o, 0);
  putLe32(o, 0);
  putLe32(o, 65535);
  putLe32(o, 1);  // Ethernet
  uint32_t second = 1000;
  for (const auto& d : datagrams) {
    Bytes f = hex("FF FF FF FF FF FF  00 50 BA 00 00 01  08 00");
    // Lengths nest: a payload of 98 bytes gives UDP 106, IP total 126 and a frame of 140 with the
    // 14 Ethernet bytes.
    const std::size_t udpLen = 8 + d.payload.size();
    f.push_back(0x45);
    f.push_back(0);
    putBe16(f, static_cast<uint16_t>(20 + udpLen));
    putBe16(f, 0);
    putBe16(f, 0);
    f.push_back(64);
    f.push_back(17);  // UDP
    putBe16(f, 0);    // checksums are not checked by default
    putAddr(f, d.src);
    putAddr(f, d.dst);
    putBe16(f, d.srcPort);
    putBe16(f, d.dstPort);
    putBe16(f, static_cast<uint16_t>(udpLen));
    putBe16(f, 0);
    f.insert(f.end(), d.payload.begin(), d.payload.end());
    // Frames lie one second apart; the two equal lengths say that nothing was cut off.
    putLe32(o, second++);
    putLe32(o, 0);
    putLe32(o, static_cast<uint32_t>(f.size()));
    putLe32(o, static_cast<uint32_t>(f.size()));
    o.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
  return static_cast<bool>(o);
}

std::string columnField(const std::string& column) {
  // tshark is asked for its version once per process. Column fields are lower case from 4.2 on:
  // "Info" gives "_ws.col.info" there and "_ws.col.Info" before.
  static const bool lowerCase = [] {
    std::string out, err;
    runProgram({kTshark, "--version"}, &out, &err);
    int major = 0, minor = 0;
    auto p = out.find("TShark (Wireshark) ");
    // 19 is the length of the searched text. If it is absent, the version stays 0.0 and the name
    // is kept as given.
    if (p != std::string::npos) std::sscanf(out.c_str() + p + 19, "%d.%d", &major, &minor);
    return major > 4 || (major == 4 && minor >= 2);
  }();
  std::string name = column;
  if (lowerCase)
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "_ws.col." + name;
}

std::vector<std::vector<std::string>> tsharkFields(const std::string& capture,
                                                   const std::vector<std::string>& fields,
                                                   const std::string& filter,
                                                   const std::vector<std::string>& options,
                                                   std::string* err) {
  TsharkRun run;
  run.filter = filter;
  run.options = options;
  return tsharkFields(capture, fields, run, err);
}

std::vector<std::vector<std::string>> tsharkFields(const std::string& capture,
                                                   const std::vector<std::string>& fields,
                                                   const TsharkRun& run, std::string* err) {
  // "occurrence=a" prints each occurrence of a field and the aggregator joins them with '~', so a
  // repeated field still fills one column.
  std::vector<std::string> argv{kTshark,       "-X",           "lua_script:" + luaScript(),
                                "-r",          capture,        "-T",
                                "fields",      "-E",           "separator=|",
                                "-E",          "aggregator=~", "-E",
                                "occurrence=a"};
  for (const auto& o : run.options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  if (run.twoPass) argv.push_back("-2");
  std::vector<std::string> env;
  if (!run.configDir.empty()) {
    argv.push_back("--color");
    env.push_back("WIRESHARK_CONFIG_DIR=" + run.configDir);
  }
  if (!run.filter.empty()) {
    argv.push_back("-Y");
    argv.push_back(run.filter);
  }
  for (const auto& f : fields) {
    argv.push_back("-e");
    argv.push_back(f);
  }
  std::string out, ignored;
  runProgram(argv, &out, err ? err : &ignored, env);
  std::vector<std::vector<std::string>> lines;
  // Frames without any requested field still print separators and keep their row when several
  // fields are asked for; with a single field their line is blank and is dropped.
  for (const auto& line : split(out, '\n'))
    if (!line.empty()) lines.push_back(split(line, '|'));
  return lines;
}

// Installs the script as a personal plugin under a temporary HOME, so the user's own plugins and
// settings do not mix in.
std::vector<std::vector<std::string>> dissectorGlossary(std::string* err) {
  std::vector<std::vector<std::string>> rows;
  TempDir tmp("vornet-glossary");
  if (!tmp.ok()) return rows;
  const std::string home = tmp.path().string();
  const std::string plugins = std::string(home) + "/.local/lib/wireshark/plugins";
  std::string out, ignored;
  runProgram({"/bin/mkdir", "-p", plugins}, &out, &ignored);
  runProgram({"/bin/cp", luaScript(), plugins + "/"}, &out, &ignored);
  // runProgram appends, so earlier output must go first.
  out.clear();
  runProgram({kTshark, "-G", "fields"}, &out, err ? err : &ignored,
             {std::string("HOME=") + home, "WIRESHARK_CONFIG_DIR=" + std::string(home) + "/cfg"});
  for (const auto& line : split(out, '\n')) {
    auto cols = split(line, '\t');
    // Field lines start with "F" and name their protocol in the fifth column; the size check comes
    // before that column is read.
    if (cols.size() >= 5 && cols[0] == "F" && cols[4] == "vornet") rows.push_back(cols);
  }
  return rows;
}

}  // namespace vtest
