#pragma once

// Runs Debian's tshark with our dissector, and writes the pcap files it reads.

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

using Bytes = std::vector<uint8_t>;

// "7E FF E1 88" -> bytes; anything but hex digits is ignored.
Bytes hex(const std::string& text);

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

// The field of a column ("Info", "Protocol"): tshark 4.2 lower-cased their names.
std::string columnField(const std::string& column);

}  // namespace vtest
