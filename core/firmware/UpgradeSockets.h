#pragma once
// The PC's TFTP sockets of one upgrade, for both front ends: port 69 on the address that faces
// the gateway, and the data socket of each transfer, which lingers for the client's next ACK.
// The TftpTransport that the engine sends through.
#include <cstdint>

#include "core/firmware/TftpEngine.h"
#include "platform/Types.h"

class UpgradeSockets : public TftpTransport {
 public:
  // Notifications go to owner (WM_TFTP_SOCKET, WM_TFTP_DATA_SOCKET).
  explicit UpgradeSockets(plat::HWND owner) : m_owner(owner) {}
  ~UpgradeSockets() override { closeAll(); }
  UpgradeSockets(const UpgradeSockets&) = delete;
  UpgradeSockets& operator=(const UpgradeSockets&) = delete;

  // Port 69 on the address the gateway in ThisDevice_mem answered on (TFTP_DSocket_Open), or,
  // with pcAddrNet given, on that address. False when it could not be opened.
  bool openRequestSocket();
  bool openRequestSocketAt(std::uint32_t pcAddrNet);
  // The data socket, then port 69 (with the socket layer's release).
  void closeAll();

  // Where the engine's datagrams go (network order).
  void setGateway(std::uint32_t addrNet) { m_gateway = addrNet; }
  plat::SOCKET requestSocket() const { return m_requestSocket; }
  plat::SOCKET dataSocket() const { return m_dataSocket; }
  // The address port 69 is bound to, the one the upgrade request names.
  std::uint32_t hostAddress() const { return m_hostAddr; }

  // TftpTransport.
  bool openDataSocket() override;
  void closeDataSocket() override;
  int send(const std::uint8_t* data, int len, std::uint16_t portNet) override;
  void sendTo(TftpSocket from, const std::uint8_t* data, int len, std::uint32_t addrNet,
              std::uint16_t portNet) override;

 private:
  plat::HWND m_owner;
  plat::SOCKET m_requestSocket = 0;
  plat::SOCKET m_dataSocket = 0;
  std::uint32_t m_hostAddr = 0;
  std::uint32_t m_gateway = 0;
};
