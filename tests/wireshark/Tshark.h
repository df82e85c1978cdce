#pragma once

// Runs Debian's tshark with our dissector, and writes the pcap files it reads.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"

namespace vtest {

using Bytes = std::vector<uint8_t>;

// A file of the source tree ($VORNET_SOURCE_DIR when set): sourceFile("README.md").
std::string sourceFile(const std::string& relative);
// wireshark/vornet_setup.lua of the source tree.
std::string luaScript();

// True when tshark can run; otherwise false with the reason, for GTEST_SKIP().
bool tsharkAvailable(std::string* whyNot);

// One UDP datagram of a hand-made capture.
struct Datagram {
  Bytes payload;
  uint16_t srcPort = 777;
  uint16_t dstPort = 777;
  const char* src = "192.168.0.1";
  const char* dst = "255.255.255.255";
};

// Writes the datagrams as Ethernet/IPv4/UDP frames into a pcap file; false on failure.
bool writePcap(const std::string& path, const std::vector<Datagram>& datagrams);

// tshark -X lua_script:<ours> -r capture [-o options] -T fields with `fields`, one line per
// frame, fields split by '|', repeated values joined by '~'. `filter` is a display filter
// ("" for every frame). Returns the lines; *err receives tshark's complaints.
std::vector<std::vector<std::string>> tsharkFields(const std::string& capture,
                                                   const std::vector<std::string>& fields,
                                                   const std::string& filter = "",
                                                   const std::vector<std::string>& options = {},
                                                   std::string* err = nullptr);

// How tshark reads a capture, beyond the fields asked for.
struct TsharkRun {
  std::string filter;                // display filter, "" for every frame
  std::vector<std::string> options;  // preferences, each passed as -o
  bool twoPass = false;              // -2: a request shows links to the replies that follow it
  std::string configDir;  // set: WIRESHARK_CONFIG_DIR, and --color so that the colouring rules
                          // of its colorfilters file name each frame (frame.coloring_rule.name)
};
std::vector<std::vector<std::string>> tsharkFields(const std::string& capture,
                                                   const std::vector<std::string>& fields,
                                                   const TsharkRun& run,
                                                   std::string* err = nullptr);

// The F lines of `tshark -G fields` for our protocol, split at the tabs: F, name, abbreviation,
// type, protocol, base, mask, description. tshark loads the dissector from the Lua plugin
// folder of a scratch home (it ignores -X with -G).
std::vector<std::vector<std::string>> dissectorGlossary(std::string* err = nullptr);

// The field of a column ("Info", "Protocol"): tshark 4.2 lower-cased their names.
std::string columnField(const std::string& column);

}  // namespace vtest
