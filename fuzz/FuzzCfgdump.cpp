// cfgdump as a whole: an arbitrary file as its record, dumped to a file. A record of any other
// length is refused; every line of a dump ends in CR LF, and it never shows a password in the
// clear.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "config/ConfigDump.h"
#include "config/Configuration.h"

int cfgdumpMain(int argc, char** argv);

namespace {

std::string g_dir;
int g_null = -1;

bool setUp() {
  char tmpl[] = "/tmp/fuzz_cfgdump.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  g_dir = tmpl;
  g_null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return g_null >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = setUp();
  (void)ready;
  const std::string in = g_dir + "/record.bin", out = g_dir + "/dump.txt";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ::unlink(out.c_str());
  std::string a0 = "cfgdump", a1 = in, a2 = out;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  // cfgdump reports refusals on stderr; millions of them would drown the fuzzer's output.
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(g_null, 2);
  const int rc = cfgdumpMain(3, argv);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  if (size != kConfigurationSize) {
    if (rc != 4 || ::access(out.c_str(), F_OK) == 0) std::abort();
    return 0;
  }
  if (rc != 0) std::abort();
  std::ifstream f(out, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string dump = ss.str();
  // Every line ends in CR LF, a line break inside a record's text included (a CR of its own
  // is printed as it stands).
  for (std::size_t i = 0; i < dump.size(); ++i)
    if (dump[i] == '\n' && (i == 0 || dump[i - 1] != '\r')) std::abort();
  // The dump depends on a password's length only: with every stored character replaced, the
  // same bytes come out.
  Configuration c;
  std::memcpy(&c, data, sizeof c);
  auto blank = [](char* field, std::size_t size) { std::memset(field, 'x', strnlen(field, size)); };
  blank(c.sys.user_password, sizeof c.sys.user_password);
  blank(c.sys.admin_password, sizeof c.sys.admin_password);
  blank(c.PPPoE_Account.password, sizeof c.PPPoE_Account.password);
  const std::string other = g_dir + "/other.txt";
  if (DumpConfiguration(c, other.c_str()) != 1) std::abort();
  std::ifstream g(other, std::ios::binary);
  std::stringstream ss2;
  ss2 << g.rdbuf();
  if (ss2.str() != dump) std::abort();
  return 0;
}
