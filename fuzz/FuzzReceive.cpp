// Arbitrary datagrams into the reply handling: every command code and every length. The
// datagram lies in a buffer of exactly its size, so a read past its end is caught.
//
// Input: byte 0 chooses the command byte (0 keeps the datagram's own), byte 1 bit 0 makes the
// user-list page the awaited one, the rest is the datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

namespace {

bool setUp() {
  plat::bindToCurrentThread();
  // Nothing may reach a real interface: every send (the automatic paging) is swallowed.
  plat::net::FaultHooks h;
  h.send = [](plat::SOCKET, const void*, int len, std::uint32_t, std::uint16_t) {
    return std::optional<int>(len);
  };
  plat::net::setFaultHooks(h);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = setUp();
  (void)ready;
  if (size < 2) return 0;
  std::size_t len = size - 2;
  std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[len ? len : 1]);
  std::memcpy(datagram.get(), data + 2, len);
  if (data[0] != 0 && len > 10) datagram[10] = data[0];
  if ((data[1] & 1) && len >= 14)
    expectUsrNdx = static_cast<std::int16_t>(datagram[12] | (datagram[13] << 8));

  std::int32_t cmdState[CMD_STATE_SLOTS] = {1, 1, 1, 1, 1};
  // Socket 0 is no socket: even a send that slipped past the hook would go nowhere.
  OnAck(0, datagram.get(), static_cast<unsigned>(len), nullptr, cmdState);

  // Keep the process's state bounded from one input to the next.
  Remove_usrBrowseList();
  if (deviceList_Count() >= DEVICE_SLOTS) {
    Cls_devices();
    Del_deviceList();
  }
  plat::killTimer(nullptr, TIMER_USER_PAGE);
  plat::processEvents();
  return 0;
}
