#include "core/exchange/SetupExchange.h"

#include <cstring>

#include "core/exchange/RxBuf.h"
#include "link/NetInterfaces.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Ui.h"

namespace exchange {

Listed selectedGatewayListed() {
  const int back = selectedGatewayBack();
  return back > 0 ? Listed::Back : back < 0 ? Listed::Conflict : Listed::No;
}

bool SetupExchange::open() {
  m_socket = DSocket_Open(m_owner, &m_pcAddr);
  return m_socket != 0;
}

bool SetupExchange::close() {
  // The command sequences close the socket between a read and its write: what the read saw
  // must still stop the write.
  if (m_socket != 0) {
    char text[64] = {};
    if (replyConflict(m_socket, &ThisDevice_mem, text, sizeof text) != 0) {
      m_closedConflict = text;
      std::memcpy(m_closedConflictMac, ThisDevice_mem.protected_info.LAN_node_addr, 6);
    }
  }
  return CloseMySocket(&m_socket) != 0;
}

std::optional<std::string> SetupExchange::conflict() const {
  if (m_socket != 0) {
    char text[64] = {};
    if (replyConflict(m_socket, &ThisDevice_mem, text, sizeof text) != 0) return std::string(text);
  }
  if (!m_closedConflict.empty() &&
      std::memcmp(m_closedConflictMac, ThisDevice_mem.protected_info.LAN_node_addr, 6) == 0)
    return m_closedConflict;
  return std::nullopt;
}

bool SetupExchange::writeAllowed() {
  const std::optional<std::string> c = conflict();
  if (!c) return true;
  plat::messageBox(m_owner, *c + ": nothing was written", "Configuration", plat::Icon::Exclamation);
  return false;
}

void SetupExchange::onNotification(plat::WPARAM wParam, plat::LPARAM lParam) {
  if (plat::hiWord(lParam) != 0) {
    if (m_errorReport)
      m_errorReport();
    else
      plat::messageBox(m_owner, "Async Datagram error!", "Socket Error", plat::Icon::Stop);
    return;
  }
  if (plat::loWord(lParam) == plat::FD_READ)
    Receive(static_cast<plat::SOCKET>(wParam), m_pcAddr, m_owner, m_cmdState);
}

void SetupExchange::sendCommand(std::uint8_t command, bool addressed) {
  // A new read asks again: what an earlier read saw no longer stands in for it.
  if (command == CMD_GET_CONFIG) m_closedConflict.clear();
  // A write or reset of a gateway that two devices answer as: neither may receive it (the
  // front end has said so before its backup, see writeAllowed()).
  if ((command == CMD_SET_CONFIG || command == CMD_FACTORY_RESET) && addressed && conflict())
    return;
  // Every request goes to the limited broadcast address; the library ignores the address.
  SendCommand(m_socket, static_cast<char>(command), plat::net::ADDR_BROADCAST, addressed ? 1 : 0);
}

bool SetupExchange::send(const void* data, int len, std::uint32_t addr) {
  return DATAGRAM_Tx(m_socket, data, len, addr);
}

void SetupExchange::startUserPaging() {
  expectUsrNdx = 0;
  plat::setTimer(m_owner, TIMER_USER_PAGE, USER_PAGE_PERIOD_MS);
  state(CmdSlot::UserPage) = kPageRetries;
  std::uint8_t* request = Glb_RxBuf + RxBufOffset::pageRequest;
  std::memset(request, 0, USER_PAGE_REQUEST_SIZE);  // first index 0, reserved 0
  Set_Header(reinterpret_cast<Setup_Header*>(request), 1);
  request[offsetof(Setup_Header, command)] = CMD_USER_LIST;
  Glb_RxLen = static_cast<std::int32_t>(USER_PAGE_REQUEST_SIZE);
  send(request, Glb_RxLen, plat::net::ADDR_BROADCAST);
}

PageTick SetupExchange::userPageTick() {
  std::int32_t& left = state(CmdSlot::UserPage);
  if (left > 0) {
    --left;
    send(Glb_RxBuf, Glb_RxLen, plat::net::ADDR_BROADCAST);
    return PageTick::Resent;
  }
  plat::killTimer(m_owner, TIMER_USER_PAGE);
  return PageTick::Ended;
}

}  // namespace exchange
