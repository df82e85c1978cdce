#pragma once
// Shared pieces of the link library's tests: a fixture that resets the library's process-wide
// state and captures every send (so that no test outside a namespace can put a datagram on a
// real interface), and datagrams built by hand from the wire tables.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Window.h"
#include "tests/support/LibraryState.h"
#include "tests/support/SendCapture.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

using vtest::SendCapture;
using vtest::SentDatagram;

class NullWindow : public plat::Window {
 public:
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM w, plat::LPARAM l) override {
    messages.push_back({msg, w, l});
    return 0;
  }
  struct Msg {
    plat::UINT msg;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
  };
  std::vector<Msg> messages;
};

using vtest::resetLibraryState;

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::bindToCurrentThread();
    m_capture.install();
    resetLibraryState();
  }
  void TearDown() override {
    plat::net::clearFaultHooks();
    resetLibraryState();
    plat::processEvents();
  }
  // Socket s asks the gateway in ThisDevice_mem for `command` (a user list from index 0), as a
  // window does before its replies count; the capture forgets the request.
  void ask(plat::SOCKET s, std::uint8_t command) {
    std::uint8_t request[16] = {};
    Set_Header(reinterpret_cast<Setup_Header*>(request), 1);
    request[10] = command;
    DATAGRAM_Tx(s, request, command == CMD_USER_LIST ? 16 : 12, 0xFFFFFFFFu);
    m_capture.clear();
  }
  SendCapture m_capture;
};

// ---- Datagrams written out from the wire tables ----

inline Bytes header(std::uint8_t command, const Bytes& target = Bytes(6, 0xFF)) {
  // Sized once and filled in place: growing a 4-byte vector by insert() made GCC 12 see a
  // copy out of bounds that is not there (-Warray-bounds).
  Bytes b(4 + target.size() + 2);
  const std::uint8_t magic[4] = {0x7E, 0xFF, 0xE1, 0x88};
  std::copy(magic, magic + 4, b.begin());
  std::copy(target.begin(), target.end(), b.begin() + 4);
  b[4 + target.size()] = command;
  b[5 + target.size()] = 0x00;
  return b;
}

inline void put(Bytes& b, std::size_t off, const Bytes& v) {
  if (b.size() < off + v.size()) b.resize(off + v.size());
  std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
}
inline void putText(Bytes& b, std::size_t off, const std::string& s) {
  put(b, off, Bytes(s.begin(), s.end()));
}

// A discovery reply: 12-byte header, then device_info. Offsets within the datagram:
// LAN MAC at 20, alias at 44, LAN IP at 79, fwMajor 96, fwMinor 97.
inline Bytes discoveryReply(const Bytes& lanMac, const std::string& alias, const Bytes& lanIp,
                            std::uint8_t fwMajor = 5, std::uint8_t fwMinor = 20) {
  Bytes b = header(0x81, lanMac);
  b.resize(98, 0);
  b[12] = 0x12;  // chksum, replaced by the in-use marker in the registry
  b[13] = 0x34;
  put(b, 14, {0x00, 0x40, 0x05, 0xAA, 0xBB, 0xCC});  // WAN MAC
  put(b, 20, lanMac);
  putText(b, 44, alias);
  putText(b, 64, "pw");
  put(b, 79, lanIp);
  put(b, 83, {255, 255, 255, 0});
  b[96] = fwMajor;
  b[97] = fwMinor;
  return b;
}

inline Bytes macN(int n) { return {0x00, 0x50, 0xBA, 0x00, 0x00, static_cast<std::uint8_t>(n)}; }

inline void feed(const Bytes& d, std::int32_t* cmdState, plat::HWND wnd = nullptr,
                 plat::SOCKET s = 7) {
  OnAck(s, d.data(), static_cast<unsigned>(d.size()), wnd, cmdState);
}

}  // namespace linktest
