#include "core/firmware/UpgradeSockets.h"

#include "link/TftpSockets.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

namespace {

// As long as the host's loop allows (4 ms): a client that answers within it is waited for in
// one sleep, a slower one not at all (the dispatcher's policy), so no block costs two sleeps.
constexpr unsigned kLingerUs = 4000;
// A client on the LAN may answer a block within this; the dispatcher polls for it instead of
// sleeping only while that has been seen to pay on this machine.
constexpr unsigned kSpinUs = 200;

}  // namespace

bool UpgradeSockets::openRequestSocket() {
  m_requestSocket = TFTP_DSocket_Open(m_owner, &m_hostAddr);
  return m_requestSocket != 0;
}

bool UpgradeSockets::openRequestSocketAt(std::uint32_t pcAddrNet) {
  m_hostAddr = pcAddrNet;
  m_requestSocket = TFTP_DSocket_OpenAt(m_owner, pcAddrNet);
  return m_requestSocket != 0;
}

void UpgradeSockets::closeAll() {
  closeDataSocket();
  if (m_requestSocket == 0) return;
  plat::net::closeSocket(m_requestSocket);
  m_requestSocket = 0;
  plat::net::wsaCleanup();  // a failure here changes nothing
}

bool UpgradeSockets::openDataSocket() {
  m_dataSocket = OpenDataSocket(m_hostAddr, m_owner);
  // The client's next ACK follows within a round trip: waiting for it a moment spares each
  // block the event loop's own wake-up and delivery.
  if (m_dataSocket != 0) plat::setReadLinger(m_dataSocket, kLingerUs, kSpinUs);
  return m_dataSocket != 0;
}

void UpgradeSockets::closeDataSocket() {
  if (m_dataSocket == 0) return;
  plat::net::closeSocket(m_dataSocket);
  m_dataSocket = 0;
}

int UpgradeSockets::send(const std::uint8_t* data, int len, std::uint16_t portNet) {
  // Without a data socket every try would fail and TFTP_DATAGRAM_Tx would hold the window
  // thread for three seconds; the result is the same failure.
  if (m_dataSocket == 0) return -2;
  return TFTP_DATAGRAM_Tx(m_dataSocket, data, len, m_gateway, portNet);
}

void UpgradeSockets::sendTo(TftpSocket from, const std::uint8_t* data, int len,
                            std::uint32_t addrNet, std::uint16_t portNet) {
  // Once and without TFTP_DATAGRAM_Tx's retries: a refusal is not worth holding the window.
  const plat::SOCKET s = from == TftpSocket::Request ? m_requestSocket : m_dataSocket;
  if (s != 0) plat::net::sendTo(s, data, len, addrNet, portNet);
}
