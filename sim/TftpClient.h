#pragma once

// The gateway's side of a firmware download: a TFTP read (RFC 1350, octet mode, 512-byte
// blocks, no options), written without I/O. Datagrams come in through onDatagram(), time
// through tick(); everything to send is returned, addressed to the server's request port
// (toRequestPort) or to the transfer port the server chose with its first DATA packet.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class TftpClient {
 public:
  struct Settings {
    int timeoutMs = 1000;            // wait for the next DATA before resending
    int retries = 5;                 // resends of one packet before giving up
    std::size_t maxSize = 4u << 20;  // flash size; a larger file is refused
    int dallyMs = 3000;              // after the last ACK: answer a repeated last block
    // Faults on demand; block numbers start at 1, -1 = off.
    int dropAckOfBlock = -1;  // the first ACK of this block is lost
    int errorAtBlock = -1;    // answer this block with an ERROR packet and give up
    int stallAtBlock = -1;    // from this block on, answer nothing (the gateway hangs)
    double ackLoss = 0.0;     // each ACK lost with this probability
    uint32_t seed = 1;
  };

  enum class State { Idle, Running, Done, Failed };

  struct Packet {
    std::vector<uint8_t> bytes;
    bool toRequestPort = false;  // true: the server's port 69; false: its transfer port
    uint16_t toPort = 0;         // non-zero: this port instead (an answer to a stranger)
  };

  TftpClient() = default;
  explicit TftpClient(const Settings& s) : m_set(s), m_rng(s.seed) {}

  // Begins a download of path; returns the read request.
  std::vector<Packet> start(const std::string& path, int64_t nowMs);
  // A datagram from the server's address, source port fromPort.
  std::vector<Packet> onDatagram(uint16_t fromPort, const uint8_t* data, std::size_t len,
                                 int64_t nowMs);
  // Resends on time-out; gives up with "File transfer timeout" when the retries are spent.
  std::vector<Packet> tick(int64_t nowMs);
  // When tick() next needs to run; -1 when nothing is pending.
  int64_t nextDeadline() const;

  State state() const { return m_state; }
  // While true the socket should stay open (running, or dallying after the last ACK).
  bool active(int64_t nowMs) const;
  // Gateway status code of a failure (131, 139, 130, 138, or a TFTP error code 1..8).
  uint16_t failStatus() const { return m_failStatus; }
  const std::vector<uint8_t>& file() const { return m_file; }
  uint16_t transferPort() const { return m_tid; }
  int blocksReceived() const { return m_lastBlock; }

  static std::vector<uint8_t> makeAck(uint16_t block);
  static std::vector<uint8_t> makeError(uint16_t code, const std::string& msg);

 private:
  std::vector<Packet> fail(uint16_t status);
  std::vector<Packet> sendAck(uint16_t block, int64_t nowMs);

  Settings m_set;
  std::mt19937 m_rng{1};
  State m_state = State::Idle;
  std::vector<uint8_t> m_file;
  std::vector<uint8_t> m_last;  // last packet sent, for resends
  bool m_lastToRequestPort = true;
  uint16_t m_tid = 0;
  int m_lastBlock = 0;  // last block acknowledged (16-bit wrap handled by the caller's size)
  int m_tries = 0;
  int64_t m_deadline = -1;
  int64_t m_dallyUntil = -1;
  bool m_droppedOnce = false;
  bool m_stalled = false;
  uint16_t m_failStatus = 0;
};
