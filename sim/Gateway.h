#pragma once

// One simulated gateway, without I/O: setup requests come in through onSetup(), TFTP
// datagrams through onTftp(), time through tick(); what it sends collects in an outbox that
// the server drains. Faults on demand are carried here and applied by the server.

#include <cstdint>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "sim/TftpClient.h"

namespace setup {

inline constexpr uint8_t kMagic[4] = {0x7E, 0xFF, 0xE1, 0x88};
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr uint8_t CMD_DISCOVER = 1;
inline constexpr uint8_t CMD_GET_CONFIG = 2;
inline constexpr uint8_t CMD_SET_CONFIG = 3;
inline constexpr uint8_t CMD_USER_LIST = 6;
inline constexpr uint8_t CMD_FACTORY_RESET = 9;
inline constexpr uint8_t CMD_FW_UPGRADE = 10;
inline constexpr uint8_t CMD_FW_STATUS = 11;
inline constexpr uint8_t CMD_SESSION_LIST = 12;
inline constexpr std::size_t kDeviceInfoPrefix = 84;  // bytes of the record in device_info
inline constexpr std::size_t kUserRecordSize = 90;
inline constexpr int kUsersPerPage = 16;
inline constexpr std::size_t kSessionEntrySize = 17;
inline constexpr int kSessionsPerDatagram = 80;

}  // namespace setup

struct UserEntry {
  uint16_t flags = 0;
  uint32_t ip = 0;        // first octet in the most significant byte
  uint32_t leaseEnd = 0;  // seconds of the lease clock
  std::string name;
  int nameLen = -1000;  // the record's name length; -1000 = the length of name
  uint8_t mac[6] = {};
  uint8_t valid = 1;
};

struct SessionEntry {
  bool tcp = true;
  uint32_t clientIp = 0;  // first octet in the most significant byte
  uint16_t clientPort = 0;
  uint16_t fakePort = 0;
  uint32_t remoteIp = 0;
  uint16_t remotePort = 0;
  uint16_t idle = 0;
};

struct FaultSettings {
  double loss = 0.0;      // each reply lost with this probability
  int delayMs = 0;        // every reply sent this late
  int duplicates = 0;     // extra copies of every reply
  int truncate = -1;      // every reply cut to this many bytes; -1 = off
  bool badMagic = false;  // replies carry a wrong magic
  bool silent = false;    // the gateway answers nothing at all
  int onlyCommand = -1;   // the reply faults above hit only replies to this command
  bool appliesTo(uint8_t cmd) const { return onlyCommand < 0 || onlyCommand == cmd; }
};

struct GatewaySettings {
  int restartMs = 3000;
  int programMs = 5000;
  uint32_t leaseClockStart = 100000;
  bool freezeClock = false;
  uint16_t productId = 0x0410;
  std::string stateDir;  // empty: nothing persisted
  uint16_t tftpServerPort = 69;
  TftpClient::Settings tftp;
  FaultSettings faults;
};

class Gateway {
 public:
  enum class Mode { Running, Restarting, Programming };

  struct Outgoing {
    std::vector<uint8_t> bytes;
    uint8_t command = 0;  // the request this answers (for the fault filter)
  };

  Gateway(int index, const Configuration& factory, uint8_t fwMajor, uint8_t fwMinor,
          std::vector<UserEntry> users, std::vector<SessionEntry> sessions,
          const GatewaySettings& settings, int64_t nowMs);

  // Loads the record and firmware version persisted in the state folder, if any. Only regular
  // files of their size are read (no link, FIFO or device); false with `error` set otherwise.
  bool loadState(std::string* error);

  // One datagram received on port 777 from srcIp (network order).
  void onSetup(const uint8_t* data, std::size_t len, uint32_t srcIp, int64_t nowMs);
  // One datagram on the TFTP socket from the server's address.
  void onTftp(uint16_t fromPort, const uint8_t* data, std::size_t len, int64_t nowMs);
  void tick(int64_t nowMs);
  // Earliest time tick() has work; -1 for none.
  int64_t nextDeadline() const;

  // The server opens a TFTP socket while this is true, and closes it afterwards.
  bool wantsTftpSocket(int64_t nowMs) const;
  // Failure to open the TFTP socket ends the upgrade with "Can NOT open TFTP port".
  void tftpSocketFailed();
  uint32_t tftpServerIp() const { return m_tftpServer; }
  uint16_t tftpTransferPort() const { return m_tftp.transferPort(); }
  // Changes with every upgrade started, so that each transfer gets a socket (a TID) of its own.
  int tftpSession() const { return m_tftpSession; }

  std::vector<Outgoing> takeSetupReplies();
  std::vector<TftpClient::Packet> takeTftpPackets();

  int index() const { return m_index; }
  const Configuration& config() const { return m_cfg; }
  const uint8_t* lanMac() const { return m_cfg.protected_info.LAN_node_addr; }
  Mode mode() const { return m_mode; }
  uint8_t fwMajor() const { return m_fwMajor; }
  uint8_t fwMinor() const { return m_fwMinor; }
  uint32_t leaseClock(int64_t nowMs) const;
  const GatewaySettings& settings() const { return m_set; }
  std::string label() const { return "gw" + std::to_string(m_index); }

 private:
  std::vector<uint8_t> header(uint8_t cmd) const;
  void reply(uint8_t cmd, std::vector<uint8_t> bytes);
  void replyUserPage(uint16_t first, int64_t nowMs);
  void replySessions(uint8_t kind);
  void startUpgrade(uint32_t pcIp, const std::string& path, int64_t nowMs);
  void finishTransfer(int64_t nowMs);
  void restart(int64_t nowMs);
  void persist() const;

  int m_index;
  Configuration m_factory;
  Configuration m_cfg;
  uint8_t m_fwMajor, m_fwMinor;
  uint8_t m_newMajor = 0, m_newMinor = 0;
  std::vector<UserEntry> m_users;
  std::vector<SessionEntry> m_sessions;
  GatewaySettings m_set;
  int64_t m_t0;
  Mode m_mode = Mode::Running;
  int64_t m_modeUntil = -1;
  uint16_t m_fwStatus = 0;
  TftpClient m_tftp;
  bool m_transferring = false;
  int m_tftpSession = 0;
  uint32_t m_tftpServer = 0;
  std::vector<Outgoing> m_setupOut;
  std::vector<TftpClient::Packet> m_tftpOut;
};
