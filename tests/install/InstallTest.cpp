// `cmake --install` into a staging prefix: the files a desktop installation needs, programs
// that run from there on the installed libraries, and the header a program links against.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Output {
  int status;
  std::string out;
};

// Runs a shell command line made of fixed text and our own paths; stdout only.
Output run(const std::string& cmd) {
  Output r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  r.status = ::pclose(p);
  return r;
}

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_tmp = std::make_unique<TempDir>("vornet-install");
    s_prefix = s_tmp->path();
    s_install = run(std::string(VORNET_CMAKE) + " --install " VORNET_BINARY_DIR " --prefix " +
                    s_prefix.string() + " > /dev/null 2>&1");
    // The library folder GNUInstallDirs chose for this prefix.
    for (const char* d : {"lib", "lib64"})
      if (fs::exists(s_prefix / d / "libVornet_lib.so")) s_lib = s_prefix / d;
  }
  static void TearDownTestSuite() { s_tmp.reset(); }
  void SetUp() override {
    ASSERT_EQ(s_install.status, 0);
    ASSERT_FALSE(s_lib.empty());
  }
  static std::unique_ptr<TempDir> s_tmp;
  static fs::path s_prefix, s_lib;
  static Output s_install;
};
std::unique_ptr<TempDir> InstallTest::s_tmp;
fs::path InstallTest::s_prefix, InstallTest::s_lib;
Output InstallTest::s_install;

std::array<unsigned, 2> pngSize(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  auto be = [&](int o) { return unsigned(h[o]) << 24 | h[o + 1] << 16 | h[o + 2] << 8 | h[o + 3]; };
  if (h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
  return {be(16), be(20)};
}

TEST_F(InstallTest, PutsProgramsLibrariesDesktopFilesAndManualPagesInPlace) {
  for (const char* f : {"bin/setup",
                        "bin/vornet",
                        "bin/cfgdump",
                        "bin/gatewayd",
                        "bin/QPing",
                        "include/vornet/link/Vornet_lib.h",
                        "include/vornet/platform/Types.h",
                        "share/applications/org.vornet.Setup.desktop",
                        "share/metainfo/org.vornet.Setup.metainfo.xml",
                        "share/icons/hicolor/scalable/apps/org.vornet.Setup.svg",
                        "share/man/man1/setup.1.gz",
                        "share/man/man1/vornet.1.gz",
                        "share/man/man1/gatewayd.1.gz",
                        "share/man/man1/cfgdump.1.gz",
                        "share/man/man1/QPing.1.gz",
                        "share/doc/vornet/README.md",
                        "share/doc/vornet/docs/protocol.md",
                        "share/bash-completion/completions/vornet",
                        "share/zsh/vendor-completions/_vornet",
                        "share/fish/vendor_completions.d/vornet.fish",
                        "share/applications/org.vornet.QPing.desktop"})
    EXPECT_TRUE(fs::is_regular_file(s_prefix / f)) << f;
  for (unsigned size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    fs::path png = s_prefix / "share/icons/hicolor" /
                   (std::to_string(size) + "x" + std::to_string(size)) /
                   "apps/org.vornet.Setup.png";
    EXPECT_EQ(pngSize(png), (std::array<unsigned, 2>{size, size})) << png;
  }
  // The SONAME carries the major version; the link-time name points at it. The platform core
  // is private: in lib/vornet, with no link-time name and nothing in the public folder.
  EXPECT_EQ(fs::read_symlink(s_lib / "libVornet_lib.so"), "libVornet_lib.so.5");
  EXPECT_EQ(fs::read_symlink(s_lib / "libVornet_lib.so.5"), "libVornet_lib.so.5.20");
  EXPECT_EQ(fs::read_symlink(s_lib / "vornet/libvplatform.so.5"), "libvplatform.so.5.20");
  for (const char* gone : {"libvplatform.so", "libvplatform.so.5", "vornet/libvplatform.so"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(s_lib / gone))) << gone;
  for (const fs::path& so : {s_lib / "libVornet_lib.so", s_lib / "vornet/libvplatform.so.5"}) {
    Output r = run("readelf -d " + so.string() + " | grep SONAME");
    EXPECT_NE(r.out.find("[" + so.filename().string().substr(0, so.filename().string().find('.')) +
                         ".so.5]"),
              std::string::npos)
        << r.out;
  }
  // A man page that man can read back.
  Output man = run("gzip -dc " + (s_prefix / "share/man/man1/setup.1.gz").string());
  EXPECT_NE(man.out.find("\n.TH SETUP "), std::string::npos) << man.out;
}

// The menu entry and the software-centre metadata as the desktop's own validators read them.
TEST_F(InstallTest, DesktopEntryAndMetainfoValidate) {
  const fs::path desktopFile = s_prefix / "share/applications/org.vornet.Setup.desktop";
  std::ifstream desktop(desktopFile);
  std::string text((std::istreambuf_iterator<char>(desktop)), {});
  for (const char* line : {"\nExec=setup\n", "\nIcon=org.vornet.Setup\n", "\nTerminal=false\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  for (const char* tool : {"desktop-file-validate", "appstreamcli"})
    if (run(std::string("command -v ") + tool + " > /dev/null").status != 0)
      GTEST_SKIP() << tool << " is not installed (.ci/packages.d/package.txt)";
  Output d = run("desktop-file-validate " + desktopFile.string() + " 2>&1");
  EXPECT_EQ(d.status, 0) << d.out;
  Output a = run("appstreamcli validate --no-net " +
                 (s_prefix / "share/metainfo/org.vornet.Setup.metainfo.xml").string() + " 2>&1");
  EXPECT_EQ(a.status, 0) << a.out;
}

TEST_F(InstallTest, InstalledProgramsRunOnTheInstalledLibraries) {
  // The build tree's libraries are out of reach: only the installed RPATH can find them.
  Output ldd = run("env -u LD_LIBRARY_PATH ldd " + (s_prefix / "bin/vornet").string());
  const std::regex found("libVornet_lib\\.so\\.5 => " + s_prefix.string() +
                         "/[^ ]*lib/libVornet_lib\\.so\\.5 [^]*" + "libvplatform\\.so\\.5 => " +
                         s_prefix.string() + "/[^ ]*lib/vornet/libvplatform\\.so\\.5 ");
  EXPECT_TRUE(std::regex_search(ldd.out, found)) << ldd.out;
  EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find(VORNET_BINARY_DIR), std::string::npos) << ldd.out;

  // setup and vornet answer without a display or a Qt platform; QPing is a plain Qt program.
  const std::string bare = "env -u DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH ";
  struct Case {
    std::string env;
    const char* cmd;
    const char* first;  // the start of the output
  } cases[] = {
      {bare, "bin/setup --version", "setup 5.20\n"},
      {bare, "bin/setup --help", "Usage: setup"},
      {bare, "bin/vornet --version", "vornet 5.20\n"},
      {bare, "bin/vornet --help", "Usage: vornet COMMAND"},
      {bare, "bin/QPing --version", "QPing 5.20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    Output r = run(c.env + s_prefix.string() + "/" + c.cmd + " 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(c.first, 0), 0u) << r.out;
  }
}

// A program of someone else's, built against the installed files only: the header on the
// prefix's own include path (as /usr/include is for the Debian package), then through
// pkg-config and through the CMake package.
TEST_F(InstallTest, AProgramBuildsAndRunsAgainstTheInstalledDevelopmentFiles) {
  const fs::path src = s_prefix / "client.cpp";
  std::ofstream(src) << "#include <vornet/link/Vornet_lib.h>\n#include <cstdio>\n"
                        "int main() { std::printf(\"%d %d\\n\", WhichClass(192),"
                        " CONFIGURATION_SIZE == 508); }\n";
  const std::string cxx = std::string(VORNET_CXX) + " -std=c++20 " VORNET_CLIENT_FLAGS " ";
  const std::string rpath = " -Wl,-rpath," + s_lib.string();
  struct Way {
    const char* what;
    std::string build;
  } ways[] = {
      {"include path", cxx + "-I" + (s_prefix / "include").string() + " " + src.string() + " -L" +
                           s_lib.string() + " -lVornet_lib" + rpath},
      {"pkg-config", cxx + src.string() + " $(PKG_CONFIG_PATH=" + (s_lib / "pkgconfig").string() +
                         " pkg-config --define-prefix --cflags --libs vornet)" + rpath},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    const fs::path exe = s_prefix / "client";
    fs::remove(exe);
    Output cc = run(w.build + " -o " + exe.string() + " 2>&1");
    ASSERT_EQ(cc.status, 0) << cc.out;
    Output r = run(exe.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "3 1\n");
  }

  // find_package(Vornet) and the imported target.
  const fs::path proj = s_prefix / "cmake-client";
  fs::create_directories(proj);
  fs::copy_file(src, proj / "client.cpp", fs::copy_options::overwrite_existing);
  std::ofstream(proj / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.25)\nproject(client CXX)\nset(CMAKE_CXX_STANDARD 20)\n"
         "find_package(Vornet 5 REQUIRED)\nadd_executable(client client.cpp)\n"
         "target_link_libraries(client PRIVATE Vornet::Vornet_lib)\n";
  const std::string b = (proj / "build").string();
  Output cm =
      run(std::string(VORNET_CMAKE) + " -S " + proj.string() + " -B " + b +
          " -DCMAKE_CXX_COMPILER=" VORNET_CXX " -DCMAKE_CXX_FLAGS=\"" VORNET_CLIENT_FLAGS
          "\" -DCMAKE_EXE_LINKER_FLAGS=\"" VORNET_CLIENT_FLAGS "\" -DCMAKE_PREFIX_PATH=" +
          s_prefix.string() + " > /dev/null 2>&1 && " VORNET_CMAKE " --build " + b + " 2>&1");
  ASSERT_EQ(cm.status, 0) << cm.out;
  Output r = run(b + "/client");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3 1\n");
}

}  // namespace
