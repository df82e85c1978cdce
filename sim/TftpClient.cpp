/*
 * Downloads a file by TFTP without touching a socket: each step takes a datagram or the time and
 * returns the packets to send. start() resets the transfer and issues the read request,
 * onDatagram() stores blocks in order and acknowledges them, and tick() repeats the last packet
 * after a time-out until the retries run out. After the final block the client lingers for a
 * while, so that a lost last ACK can be repeated. Settings can also provoke lost ACKs, a stall or
 * an error.
 */
#include "sim/TftpClient.h"

namespace {

constexpr uint16_t kRrq = 1, kData = 3, kAck = 4, kError = 5;
constexpr std::size_t kBlock = 512;

constexpr uint16_t kStatusMemoryNotEnough = 130;
constexpr uint16_t kStatusTimeout = 131;
constexpr uint16_t kStatusIllegalOp = 138;
constexpr uint16_t kStatusErrorPacket = 139;

}  // namespace

// TFTP numbers go high byte first: block 258 is sent as 01 02.
std::vector<uint8_t> TftpClient::makeAck(uint16_t block) {
  return {0, kAck, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
}

std::vector<uint8_t> TftpClient::makeError(uint16_t code, const std::string& msg) {
  std::vector<uint8_t> p = {0, kError, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  p.insert(p.end(), msg.begin(), msg.end());
  p.push_back(0);
  return p;
}

std::vector<TftpClient::Packet> TftpClient::start(const std::string& path, int64_t nowMs) {
  m_state = State::Running;
  m_file.clear();
  m_tid = 0;
  m_lastBlock = 0;
  m_tries = 0;
  m_droppedOnce = false;
  m_stalled = false;
  m_failStatus = 0;
  m_dallyUntil = -1;
  m_last = {0, kRrq};
  m_last.insert(m_last.end(), path.begin(), path.end());
  m_last.push_back(0);
  static const char kMode[] = "octet";
  m_last.insert(m_last.end(), kMode, kMode + sizeof kMode);  // with its NUL
  m_lastToRequestPort = true;
  m_deadline = nowMs + m_set.timeoutMs;
  return {{m_last, true}};
}

// Returns no packets, so a caller that wants to send an ERROR builds it itself.
std::vector<TftpClient::Packet> TftpClient::fail(uint16_t status) {
  m_state = State::Failed;
  m_failStatus = status;
  m_deadline = -1;
  return {};
}

std::vector<TftpClient::Packet> TftpClient::sendAck(uint16_t block, int64_t nowMs) {
  // The ACK is remembered and the deadline set even if it is then lost on purpose, so tick() can
  // send it later.
  m_last = makeAck(block);
  m_lastToRequestPort = false;
  m_deadline = nowMs + m_set.timeoutMs;
  bool lose = false;
  if (static_cast<int>(block) == m_set.dropAckOfBlock && !m_droppedOnce) {
    m_droppedOnce = true;
    lose = true;
  }
  if (m_set.ackLoss > 0 && std::uniform_real_distribution<double>(0, 1)(m_rng) < m_set.ackLoss)
    lose = true;
  if (lose) return {};
  return {{m_last, false}};
}

std::vector<TftpClient::Packet> TftpClient::onDatagram(uint16_t fromPort, const uint8_t* data,
                                                       std::size_t len, int64_t nowMs) {
  bool dallying = m_state == State::Done && nowMs < m_dallyUntil;
  if (m_state != State::Running && !dallying) return {};
  if (m_stalled) return {};
  if (m_tid != 0 && fromPort != m_tid) {
    // Someone else's packet: tell its sender, keep our transfer (RFC 1350 section 4). An
    // ERROR is never answered, so two clients cannot bounce errors between them.
    if (len >= 2 && data[1] == kError) return {};
    return {{makeError(5, "Unknown transfer ID"), false, fromPort}};
  }
  if (len < 4) return {};
  uint16_t op = static_cast<uint16_t>(data[0] << 8 | data[1]);
  uint16_t block = static_cast<uint16_t>(data[2] << 8 | data[3]);
  if (op == kError) {
    if (dallying) return {};
    m_tid = fromPort;
    // In an ERROR packet this field is the error code: 1 to 8 become the status unchanged, any
    // other value becomes 139.
    return fail(block >= 1 && block <= 8 ? block : kStatusErrorPacket);
  }
  // A DATA packet carries at most one block; a longer one is no TFTP a server may send.
  if (op != kData || len > 4 + kBlock) {
    if (dallying) return {};
    // Addressed to the packet's port: before the first block there is no transfer port yet.
    auto out = std::vector<Packet>{{makeError(4, "Illegal TFTP operation"), false, fromPort}};
    fail(kStatusIllegalOp);
    return out;
  }
  if (m_tid == 0) m_tid = fromPort;
  // The cast wraps at 16 bits, so block 65535 is followed by block 0.
  uint16_t expected = static_cast<uint16_t>(m_lastBlock + 1);
  if (block != expected) {
    // A repeat of the block already acknowledged: its ACK was lost, acknowledge again.
    if (block == static_cast<uint16_t>(m_lastBlock) && m_lastBlock > 0)
      return {{makeAck(block), false}};
    return {};
  }
  if (dallying) return {};
  // From here on datagrams are ignored and tick() repeats nothing; with 1000 ms and 3 retries the
  // transfer fails after 4000 ms.
  if (static_cast<int>(block) == m_set.stallAtBlock) {
    m_stalled = true;
    // The hung gateway eventually notices its own silence as a time-out.
    m_deadline = nowMs + static_cast<int64_t>(m_set.timeoutMs) * (m_set.retries + 1);
    return {};
  }
  if (static_cast<int>(block) == m_set.errorAtBlock) {
    auto out = std::vector<Packet>{{makeError(0, "Simulated gateway error"), false}};
    fail(kStatusErrorPacket);
    return out;
  }
  std::size_t n = len - 4;
  // Tested before the insert, so m_file stays within maxSize; a file of exactly that size passes.
  if (m_file.size() + n > m_set.maxSize) {
    auto out = std::vector<Packet>{{makeError(3, "Disk full or allocation exceeded"), false}};
    fail(kStatusMemoryNotEnough);
    return out;
  }
  m_file.insert(m_file.end(), data + 4, data + len);
  m_lastBlock = m_lastBlock + 1;
  m_tries = 0;
  auto out = sendAck(block, nowMs);
  // A block below 512 bytes ends the file, even an empty one: 1024 bytes arrive as 512, 512 and 0.
  // sendAck() has just set a deadline, which must be cleared here.
  if (n < kBlock) {
    m_state = State::Done;
    m_deadline = -1;
    m_dallyUntil = nowMs + m_set.dallyMs;
  }
  return out;
}

std::vector<TftpClient::Packet> TftpClient::tick(int64_t nowMs) {
  if (m_state != State::Running || m_deadline < 0 || nowMs < m_deadline) return {};
  if (m_stalled) return fail(kStatusTimeout);
  // With retries = 3 a packet goes out once and is repeated three times before the next deadline
  // fails the transfer; each new block resets the count.
  if (m_tries >= m_set.retries) return fail(kStatusTimeout);
  ++m_tries;
  m_deadline = nowMs + m_set.timeoutMs;
  return {{m_last, m_lastToRequestPort}};
}

// The end of the lingering period is not reported here, so the caller has to ask active() from
// time to time.
int64_t TftpClient::nextDeadline() const {
  if (m_state == State::Running) return m_deadline;
  return -1;
}

bool TftpClient::active(int64_t nowMs) const {
  return m_state == State::Running || (m_state == State::Done && nowMs < m_dallyUntil);
}
