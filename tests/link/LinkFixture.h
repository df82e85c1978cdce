#pragma once
// Shared pieces of the link library's tests: a fixture that resets the library's process-wide
// state and captures every send (so that no test outside a namespace can put a datagram on a
// real interface), and datagrams built by hand from the wire tables.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Window.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

struct SentDatagram {
  plat::SOCKET socket;
  Bytes bytes;
  std::uint32_t addr;
  std::uint16_t portNet;
};

// Records every send instead of performing it.
class SendCapture {
 public:
  void install() {
    plat::net::FaultHooks h;
    h.send = [this](plat::SOCKET s, const void* d, int len, std::uint32_t addr,
                    std::uint16_t port) -> std::optional<int> {
      std::lock_guard lock(m_mutex);
      const auto* b = static_cast<const std::uint8_t*>(d);
      m_sent.push_back({s, Bytes(b, b + len), addr, port});
      return len;
    };
    plat::net::setFaultHooks(h);
  }
  std::vector<SentDatagram> sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_sent.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<SentDatagram> m_sent;
};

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

inline void resetLibraryState() {
  Cls_devices();
  Del_deviceList();
  Remove_usrBrowseList();
  std::memset(devCfg_mem, 0, sizeof devCfg_mem);
  std::memset(&ThisDevice_mem, 0, sizeof ThisDevice_mem);
  std::memset(Glb_RxBuf, 0, sizeof Glb_RxBuf);
  Glb_RxLen = 0;
  expectUsrNdx = 0;
  FW_Client_Ack = 0;
}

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
  Bytes b = {0x7E, 0xFF, 0xE1, 0x88};
  b.insert(b.end(), target.begin(), target.end());
  b.push_back(command);
  b.push_back(0x00);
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
