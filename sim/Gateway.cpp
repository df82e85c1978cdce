/*
 * Models a gateway as a state machine without sockets: requests, TFTP datagrams and the time come
 * in as arguments, and answers collect in two outboxes until the caller takes them. A setup
 * request is filtered, dispatched by its command byte and answered with a header plus payload. An
 * upgrade request also starts a download, whose finished file is checked and then programmed for a
 * while before the version changes. Restarting and programming share one mode and one deadline,
 * and setup requests are ignored while either lasts.
 */
#include "sim/Gateway.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sim/FirmwareImage.h"

using namespace setup;

namespace {

void putU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void putU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void putIpFirstOctetFirst(std::vector<uint8_t>& v, uint32_t hostOrder) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(hostOrder >> (8 * i)));
}
uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The records hold the gateway's passwords: readable by their owner only. The temporary file
// is created afresh under a name of its own (never an existing file or a planted link), then
// renamed over the record.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t n) {
  // The temporary file sits beside its target because rename() works only within one file system.
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());  // mode 0600, O_EXCL
  if (fd < 0) {
    std::fprintf(stderr, "gatewayd: cannot save %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  const auto* p = static_cast<const uint8_t*>(data);
  while (ok && n > 0) {
    // write() may take only part of the buffer, so p and n move on by what it took.
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  // A write error may surface only at close(), so the rename waits for its result and the old
  // record survives a failure.
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  std::fprintf(stderr, "gatewayd: cannot save %s: %s\n", path.c_str(), std::strerror(errno));
  ::unlink(tmp.c_str());
  return false;
}

// Reads a state file of at most `limit` bytes into `out`. A missing file is no error (the
// factory state stands); a link, FIFO, device or folder is refused without reading it, and so
// is a file larger than `limit`.
bool readStateFile(const std::string& path, std::size_t limit, std::string& out,
                   std::string* error) {
  out.clear();
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO without a writer from
  // blocking the open before fstat() can refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = path + (errno == ELOOP ? std::string(": not a regular file (a symbolic link)")
                                    : ": " + std::string(std::strerror(errno)));
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file (a FIFO, device or folder)";
    ok = false;
  } else if (ok && static_cast<std::uint64_t>(st.st_size) > limit) {
    *error = path + ": larger than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  char buf[1024];
  // The file can grow after fstat(), so the limit is enforced again here; out passes it by at most
  // one buffer before the loop stops.
  while (ok && out.size() <= limit) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  if (ok && out.size() > limit) {
    *error = path + ": larger than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  return ok;
}

}  // namespace

Gateway::Gateway(int index, const Configuration& factory, uint8_t fwMajor, uint8_t fwMinor,
                 std::vector<UserEntry> users, std::vector<SessionEntry> sessions,
                 const GatewaySettings& settings, int64_t nowMs)
    : m_index(index),
      m_factory(factory),
      m_cfg(factory),
      m_fwMajor(fwMajor),
      m_fwMinor(fwMinor),
      m_users(std::move(users)),
      m_sessions(std::move(sessions)),
      m_set(settings),
      m_t0(nowMs),
      m_tftp(settings.tftp) {}

// Missing or empty files leave the values given to the constructor. The record is replaced only
// when the file has exactly the size of the struct; version text that does not parse is ignored
// without an error.
bool Gateway::loadState(std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (m_set.stateDir.empty()) return true;
  std::string base = m_set.stateDir + "/" + label();
  std::string bytes;
  if (!readStateFile(base + ".cfg", sizeof(Configuration), bytes, error)) return false;
  if (!bytes.empty() && bytes.size() != sizeof(Configuration)) {
    *error = base + ".cfg: not a " + std::to_string(sizeof(Configuration)) + "-byte record (" +
             std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  if (!bytes.empty()) std::memcpy(&m_cfg, bytes.data(), bytes.size());
  std::string text;
  if (!readStateFile(base + ".fw", 64, text, error)) return false;
  uint8_t a, b;
  // Drops the newline that persist() writes. Without white space find_first_of() gives npos and
  // the whole text stays.
  text = text.substr(0, text.find_first_of(" \t\r\n"));
  if (!text.empty() && fwimage::parseVersion(text, &a, &b)) {
    m_fwMajor = a;
    m_fwMinor = b;
  }
  return true;
}

void Gateway::persist() const {
  if (m_set.stateDir.empty()) return;
  std::string base = m_set.stateDir + "/" + label();
  // The raw bytes of the struct are stored, so a change of its size makes loadState() refuse older
  // files.
  writeFileAtomically(base + ".cfg", &m_cfg, sizeof m_cfg);
  char ver[16];
  int n = std::snprintf(ver, sizeof ver, "%u.%02u\n", m_fwMajor, m_fwMinor);
  writeFileAtomically(base + ".fw", ver, static_cast<std::size_t>(n));
}

// Adds the whole seconds since construction: with a start of 100000, 2500 ms later gives 100002.
uint32_t Gateway::leaseClock(int64_t nowMs) const {
  if (m_set.freezeClock) return m_set.leaseClockStart;
  return m_set.leaseClockStart + static_cast<uint32_t>((nowMs - m_t0) / 1000);
}

std::vector<uint8_t> Gateway::header(uint8_t cmd) const {
  std::vector<uint8_t> h(kMagic, kMagic + 4);
  h.insert(h.end(), lanMac(), lanMac() + 6);
  // The top bit marks a reply: command 3 is answered as 0x83. onSetup() drops packets that have it
  // set.
  h.push_back(static_cast<uint8_t>(cmd | 0x80));
  h.push_back(0);
  return h;
}

void Gateway::reply(uint8_t cmd, std::vector<uint8_t> bytes) {
  m_setupOut.push_back({std::move(bytes), cmd});
}

void Gateway::onSetup(const uint8_t* data, std::size_t len, uint32_t srcIp, int64_t nowMs) {
  // Time moves first, so a restart whose deadline has passed ends before the mode is tested and
  // this request gets its answer.
  tick(nowMs);
  if (m_set.faults.silent || m_mode != Mode::Running) return;
  // The length test guards the reads of bytes 4 to 10 below.
  if (len < kHeaderSize || std::memcmp(data, kMagic, 4) != 0) return;
  uint8_t cmd = data[10];
  if (cmd & 0x80) return;  // a reply, e.g. another gateway's broadcast
  static const uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Six FF bytes address all gateways, anything else just the one with that LAN address; the
  // others must stay quiet.
  if (std::memcmp(data + 4, kAll, 6) != 0 && std::memcmp(data + 4, lanMac(), 6) != 0) return;

  switch (cmd) {
    case CMD_DISCOVER: {
      auto r = header(cmd);
      auto* cfg = reinterpret_cast<const uint8_t*>(&m_cfg);
      r.insert(r.end(), cfg, cfg + kDeviceInfoPrefix);
      r.push_back(m_fwMajor);
      r.push_back(m_fwMinor);
      reply(cmd, std::move(r));
      break;
    }
    case CMD_GET_CONFIG: {
      auto r = header(cmd);
      auto* cfg = reinterpret_cast<const uint8_t*>(&m_cfg);
      r.insert(r.end(), cfg, cfg + sizeof m_cfg);
      reply(cmd, std::move(r));
      break;
    }
    case CMD_SET_CONFIG:
      if (len < kHeaderSize + sizeof(Configuration)) return;  // a cut record is not stored
      // Bytes after the record are ignored. The header is built after this copy, so the reply
      // already carries the LAN address of the new record.
      std::memcpy(&m_cfg, data + kHeaderSize, sizeof m_cfg);
      persist();
      reply(cmd, header(cmd));
      restart(nowMs);
      break;
    case CMD_FACTORY_RESET:
      m_cfg = m_factory;
      persist();
      reply(cmd, header(cmd));
      restart(nowMs);
      break;
    case CMD_USER_LIST:
      if (len < 16) return;
      replyUserPage(getU16(data + 12), nowMs);
      break;
    case CMD_FW_UPGRADE: {
      // Bytes 12 to 15 hold the server's address, 16 and 17 the path length n, and the path
      // follows: a 5-byte path needs at least 23 bytes.
      if (len < 18) return;
      uint16_t n = getU16(data + 16);
      if (n == 0 || len < 18u + n) return;
      std::string path(reinterpret_cast<const char*>(data + 18), n);
      // A NUL inside the path would end the file name early in the TFTP request.
      if (path.find('\0') != std::string::npos) return;
      uint32_t pcIp;
      // Copied byte for byte, so the address stays in network order, as the server's socket calls
      // expect it.
      std::memcpy(&pcIp, data + 12, 4);
      if (pcIp == 0 || pcIp == 0xFFFFFFFFu) return;  // no server to fetch from
      (void)srcIp;  // the request names the server; its source address is not needed
      // A request during a transfer is acknowledged too; its refusal shows only in the status, and
      // the running download goes on.
      reply(cmd, header(cmd));
      if (m_transferring) {
        m_fwStatus = 129;  // "Upgrading already"
        return;
      }
      startUpgrade(pcIp, path, nowMs);
      break;
    }
    case CMD_FW_STATUS: {
      auto r = header(cmd);
      putU16(r, m_fwStatus);
      putU16(r, 0);
      reply(cmd, std::move(r));
      break;
    }
    case CMD_SESSION_LIST:
      if (len < 13) return;
      replySessions(data[12] ? 1 : 0);
      break;
    default:
      break;  // unknown codes get no answer
  }
}

void Gateway::replyUserPage(uint16_t first, int64_t nowMs) {
  auto r = header(CMD_USER_LIST);
  int total = static_cast<int>(m_users.size());
  // With 20 users, first = 16 gives 4 entries; first = 20 or more gives none, but the empty page
  // is still sent with the lease clock.
  int count = first < total ? std::min(kUsersPerPage, total - first) : 0;
  putU16(r, first);
  putU16(r, static_cast<uint16_t>(count));
  for (int i = 0; i < count; ++i) {
    const UserEntry& u = m_users[static_cast<std::size_t>(first + i)];
    std::vector<uint8_t> rec(kUserRecordSize, 0);
    rec[0] = static_cast<uint8_t>(u.flags);
    rec[1] = static_cast<uint8_t>(u.flags >> 8);
    for (int b = 0; b < 4; ++b) rec[2 + b] = static_cast<uint8_t>(u.ip >> (8 * b));
    for (int b = 0; b < 4; ++b) rec[6 + b] = static_cast<uint8_t>(u.leaseEnd >> (8 * b));
    // Any nameLen other than -1000 goes out as it is, even if it disagrees with the name; the name
    // itself is still cut to 16 bytes.
    int nameLen =
        u.nameLen == -1000 ? static_cast<int>(std::min<std::size_t>(u.name.size(), 16)) : u.nameLen;
    rec[44] = static_cast<uint8_t>(nameLen);
    rec[45] = static_cast<uint8_t>(static_cast<uint16_t>(nameLen) >> 8);
    std::memcpy(&rec[46], u.name.data(), std::min<std::size_t>(u.name.size(), 16));
    rec[63] = u.valid;
    std::memcpy(&rec[84], u.mac, 6);
    r.insert(r.end(), rec.begin(), rec.end());
  }
  putU32(r, leaseClock(nowMs));
  reply(CMD_USER_LIST, std::move(r));
}

void Gateway::replySessions(uint8_t kind) {
  std::vector<const SessionEntry*> table;
  for (const auto& s : m_sessions)
    if (s.tcp == (kind != 0)) table.push_back(&s);
  std::size_t total = table.size();
  std::size_t pos = 0;
  // The body runs at least once, so an empty table still gets one datagram with both counts zero.
  // With 170 sessions there are three, of 80, 80 and 10 entries.
  do {
    std::size_t n = std::min<std::size_t>(kSessionsPerDatagram, total - pos);
    auto r = header(CMD_SESSION_LIST);
    r.push_back(kind);
    r.push_back(0);  // L: this gateway never sets it
    putU16(r, 0);
    putU16(r, static_cast<uint16_t>(total));
    putU16(r, static_cast<uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const SessionEntry& s = *table[pos + i];
      // Addresses go first octet first, but ports and idle low byte first; the fields add up to 17
      // bytes.
      putIpFirstOctetFirst(r, s.clientIp);
      putU16(r, s.clientPort);
      putU16(r, s.fakePort);
      putIpFirstOctetFirst(r, s.remoteIp);
      putU16(r, s.remotePort);
      r.push_back(0);
      putU16(r, s.idle);
    }
    reply(CMD_SESSION_LIST, std::move(r));
    pos += n;
  } while (pos < total);
}

void Gateway::restart(int64_t nowMs) {
  m_mode = Mode::Restarting;
  m_modeUntil = nowMs + m_set.restartMs;
}

void Gateway::startUpgrade(uint32_t pcIp, const std::string& path, int64_t nowMs) {
  m_tftpServer = pcIp;
  m_fwStatus = 0;
  m_transferring = true;
  // The new number makes the server replace a socket left over from the previous transfer.
  ++m_tftpSession;
  m_tftp = TftpClient(m_set.tftp);
  for (auto& p : m_tftp.start(path, nowMs)) m_tftpOut.push_back(std::move(p));
}

void Gateway::tftpSocketFailed() {
  // Without a transfer under way the status of the last upgrade is left alone.
  if (!m_transferring) return;
  m_transferring = false;
  m_tftpOut.clear();
  m_tftp = TftpClient(m_set.tftp);
  m_fwStatus = 132;  // "Can NOT open TFTP port"
}

void Gateway::onTftp(uint16_t fromPort, const uint8_t* data, std::size_t len, int64_t nowMs) {
  // The client is fed even after the transfer has ended, because it may have to repeat its last
  // ACK; skipping finishTransfer() then keeps the image from being programmed twice.
  for (auto& p : m_tftp.onDatagram(fromPort, data, len, nowMs)) m_tftpOut.push_back(std::move(p));
  if (m_transferring) finishTransfer(nowMs);
}

void Gateway::finishTransfer(int64_t nowMs) {
  if (m_tftp.state() == TftpClient::State::Running) return;
  m_transferring = false;
  if (m_tftp.state() == TftpClient::State::Failed) {
    m_fwStatus = m_tftp.failStatus();
    return;
  }
  auto result = fwimage::check(m_tftp.file(), m_set.productId, m_set.tftp.maxSize);
  if (result.status != fwimage::kStatusOk) {
    m_fwStatus = result.status;
    return;
  }
  // The new version is held back here; tick() puts it into effect and saves it when programming
  // ends.
  m_newMajor = result.major;
  m_newMinor = result.minor;
  m_mode = Mode::Programming;
  m_modeUntil = nowMs + m_set.programMs;
}

void Gateway::tick(int64_t nowMs) {
  if (m_transferring) {
    for (auto& p : m_tftp.tick(nowMs)) m_tftpOut.push_back(std::move(p));
    finishTransfer(nowMs);
  }
  // Tested after the transfer step, so with programMs = 0 a download finishing there is also
  // programmed in this call.
  if (m_mode != Mode::Running && nowMs >= m_modeUntil) {
    if (m_mode == Mode::Programming) {
      m_fwMajor = m_newMajor;
      m_fwMinor = m_newMinor;
      m_fwStatus = 146;  // "Programming... Done"
      persist();
    }
    m_mode = Mode::Running;
    m_modeUntil = -1;
  }
}

int64_t Gateway::nextDeadline() const {
  int64_t d = m_mode != Mode::Running ? m_modeUntil : -1;
  int64_t t = m_transferring ? m_tftp.nextDeadline() : -1;
  // -1 means no deadline and has to be sorted out first, as std::min would prefer it to a real
  // time.
  if (d < 0) return t;
  if (t < 0) return d;
  return std::min(d, t);
}

bool Gateway::wantsTftpSocket(int64_t nowMs) const {
  return m_transferring || m_tftp.active(nowMs);
}

std::vector<Gateway::Outgoing> Gateway::takeSetupReplies() { return std::exchange(m_setupOut, {}); }

std::vector<TftpClient::Packet> Gateway::takeTftpPackets() { return std::exchange(m_tftpOut, {}); }
