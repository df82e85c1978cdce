#include "core/firmware/TftpEngine.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "link/Vornet_lib.h"
#include "platform/Ui.h"

namespace {

constexpr std::uint8_t kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5;

// RFC 1350's answer to a packet from a source that is not the transfer's peer.
constexpr std::uint8_t kUnknownTid[] = {0,   kError, 0,   5,   'U', 'n', 'k', 'n',
                                        'o', 'w',    'n', ' ', 't', 'r', 'a', 'n',
                                        's', 'f',    'e', 'r', ' ', 'I', 'D', 0};

struct StatusText {
  int code;
  const char* text;
};

const StatusText kStatusTexts[] = {
    {0, ""},
    {1, "File not found"},
    {2, "Access violation"},
    {3, "Disk full or allocation exceeded"},
    {4, "Illegal TFTP operation"},
    {5, "Unknown transfer ID"},
    {6, "File already exists"},
    {7, "No such user"},
    {8, "Invalid option"},
    {129, "Upgrading already"},
    {130, "Memory not enough"},
    {131, "File transfer timeout"},
    {132, "Can NOT open TFTP port"},
    {133, "Can NOT issue rcv tftp pkt"},
    {134, "Can NOT snd tftp ack pkt"},
    {135, "Bad firmware file format"},
    {136, "UDP fatal error"},
    {137, "UDP error: rcv tftp pkt"},
    {138, "TFTP error: Illegal TFTP operation"},
    {139, "TFTP error pkt"},
    {144, "File transfer completed"},
    {145, "Please wait 1 minute for saving new firmware"},
    {146, "Programming... Done"},
    {147, "Programming is processing"},
    {148, "Bad Image Format"},
    {149, "Missing NDX structure of Unzipper"},
    {150, "Bad Product ID"},
    {151, "Error Checksum"},
};

std::string format(const char* fmt, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

class DiskFile : public TftpFile {
 public:
  explicit DiskFile(std::FILE* f) : m_f(f) {}
  ~DiskFile() override { std::fclose(m_f); }
  int read(std::uint8_t* buf, int max) override {
    return static_cast<int>(std::fread(buf, 1, static_cast<std::size_t>(max), m_f));
  }
  bool eof() const override { return std::feof(m_f) != 0; }

 private:
  std::FILE* m_f;
};

// The gateway's flag that its request has come, read by the upgrade worker.
void setClientAck(int v) { std::atomic_ref<int>(FW_Client_Ack).store(v); }

}  // namespace

std::optional<std::string> fwStatusText(int code) {
  for (const StatusText& s : kStatusTexts)
    if (s.code == code) return std::string(s.text);
  return std::nullopt;
}

std::optional<std::uint64_t> DiskFiles::size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::unique_ptr<TftpFile> DiskFiles::open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  // One read per 128 blocks instead of one per 8: the default 4 KiB buffer costs a system
  // call every eighth block.
  std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  return std::make_unique<DiskFile>(f);
}

TftpEngine::TftpEngine(TftpTransport& transport, TftpFiles& files, plat::HWND owner, Hooks hooks)
    : m_transport(transport), m_files(files), m_owner(owner), m_hooks(std::move(hooks)) {}

TftpEngine::~TftpEngine() = default;

void TftpEngine::resetRetransmission() {
  m_awaiting = false;
  m_resendLen = 0;
  m_retries = 0;
}

void TftpEngine::clearRetransmitCopy() {
  std::memset(m_resend, 0, sizeof m_resend);
  resetRetransmission();
}

void TftpEngine::closeFile() { m_file.reset(); }

void TftpEngine::report(const std::string& text, const std::string& caption, plat::Icon icon) {
  // A box runs a nested loop that keeps delivering socket notifications: a failure met while a
  // box is up is counted, never stacked on top of it (a flood would exhaust the stack).
  if (m_boxShown || (m_hooks.boxUp && m_hooks.boxUp())) {
    ++m_unshown;
    return;
  }
  m_boxShown = true;
  plat::messageBox(m_owner, text, caption, icon);
  m_boxShown = false;
}

void TftpEngine::fail(const std::string& text, const std::string& caption) {
  report(text, caption);
  callStop();
}

void TftpEngine::callStop() {
  if (m_hooks.stop) m_hooks.stop();
}

void TftpEngine::asyncError(Socket on) {
  fail(on == Socket::Request ? "Async Event error!" : "Async Data error!", "Socket Error");
}

void TftpEngine::receiveFailed(Socket on, int result) {
  if (on == Socket::Request)
    fail(format("%s block_no[%d]", "Receving Command Error!", blockCounter()), "Socket Error");
  else
    fail(format("%s Return value=[%d]!", "Receving Data Error!", result), "Socket Error");
}

bool TftpEngine::fromStranger(Socket on, std::uint8_t op, std::uint32_t addr, std::uint16_t port) {
  bool stranger = addr != m_gateway;
  if (on == Socket::Data) stranger = stranger || port != m_peerPort;
  // An error is never answered with an error: two such servers would bounce them for ever.
  if (stranger && op != kError)
    m_transport.sendTo(on, kUnknownTid, static_cast<int>(sizeof kUnknownTid), addr, port);
  return stranger;
}

void TftpEngine::datagram(Socket on, const std::uint8_t* data, int len, std::uint32_t fromAddrNet,
                          std::uint16_t fromPortNet) {
  // Only byte 1 is the opcode; byte 0 is not looked at.
  const std::uint8_t op = len >= 2 ? data[1] : 0;
  if (fromStranger(on, op, fromAddrNet, fromPortNet)) return;
  if (len < 1) {
    receiveFailed(on, -1);
    return;
  }
  if (on == Socket::Request) {
    if (op == kRrq || op == kWrq) {
      // The client repeats its request until the first block reaches it; the transfer that
      // request started is already under way from its own data socket.
      if (fromPortNet == m_peerPort) return;
      // Checked before anything changes: the gateway's address is no proof of the gateway (any
      // host can send with it), so a bad request must not take the transfer's port.
      std::string name;
      std::uint64_t size = 0;
      const RequestCheck check = checkRequest(data, len, &name, &size);
      if (check != RequestCheck::Ok) {
        refuseRequest(check, fromAddrNet, fromPortNet);
        // Once this run has a transfer, a refusal is all a bad request gets.
        if (m_peerPort != 0 || check == RequestCheck::BadMode) return;
        setClientAck(1);
        m_requestSeen.store(1);
        fail(format("%s %s", "Can not access", name.c_str()), "File Error");
        return;
      }
      m_peerPort = fromPortNet;
      onRequest(name, size, op == kWrq);
    } else if (op == kError) {
      onError(on);
    }
    return;
  }
  if (op == kAck)
    onAck(data, len);
  else if (op == kData)
    onData(data, len);
  else if (op == kError)
    onError(on);
}

TftpEngine::RequestCheck TftpEngine::checkRequest(const std::uint8_t* data, int len,
                                                  std::string* name, std::uint64_t* size) {
  // The name ends at its NUL, or at the datagram's end when a careless client left it out.
  const char* start = reinterpret_cast<const char*>(data + 2);
  const int room = len > 2 ? len - 2 : 0;
  const std::size_t nameLen = strnlen(start, static_cast<std::size_t>(room));
  *name = std::string(start, nameLen);
  std::optional<std::uint64_t> s;
  if (*name == m_path) s = m_files.size(*name);
  if (!s) return RequestCheck::BadName;
  *size = *s;
  // Its bytes are sent as they are whatever the mode, but a request without one of the three
  // modes is no TFTP request.
  if (static_cast<int>(nameLen) >= room) return RequestCheck::BadMode;
  const char* mode = start + nameLen + 1;
  const std::size_t modeRoom = static_cast<std::size_t>(room) - nameLen - 1;
  const std::size_t modeLen = strnlen(mode, modeRoom);
  if (modeLen == modeRoom) return RequestCheck::BadMode;  // not NUL-terminated
  std::string m(mode, modeLen);
  for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (m != "octet" && m != "netascii" && m != "mail") return RequestCheck::BadMode;
  return RequestCheck::Ok;
}

void TftpEngine::refuseRequest(RequestCheck check, std::uint32_t addrNet, std::uint16_t portNet) {
  const std::uint8_t code = check == RequestCheck::BadName ? 1 : 4;
  const std::string text = *fwStatusText(code);
  std::uint8_t d[4 + 64] = {0, kError, 0, code};
  std::memcpy(d + 4, text.c_str(), text.size() + 1);
  m_transport.sendTo(Socket::Request, d, static_cast<int>(4 + text.size() + 1), addrNet, portNet);
}

void TftpEngine::onRequest(const std::string& name, std::uint64_t size, bool write) {
  setClientAck(1);
  m_requestSeen.store(1);
  // The full count, not cut to 16 bits: the bar shows the true fraction of any size.
  if (m_hooks.progressRange)
    m_hooks.progressRange(0, static_cast<std::int64_t>(size / TFTP_BLOCK_SIZE + 2));

  // A new request replaces the transfer under way: its file and data socket go first.
  m_file.reset();
  m_transport.closeDataSocket();
  m_data.pending = 0;
  m_request.pending = 0;
  m_lastBlock = 0;
  m_lastRead = 0;
  m_blockSent = false;
  m_writeTransfer = write;

  if (write) {
    if (!m_transport.openDataSocket()) {
      fail(format("WRQ: %s", "Open Data socket error!"), "FILE I/O ERROR");
      return;
    }
    m_block = 0;
    const std::uint8_t ack0[4] = {0, kAck, 0, 0};
    std::memcpy(m_request.bytes, ack0, sizeof ack0);
    sendBuffer(m_request, 4, SendKind::WriteAck0);
    return;
  }

  m_file = m_files.open(name);
  if (!m_file) {
    fail(format("%s %s", name.c_str(), "can not be opened!"), "FILE I/O ERROR");
    return;
  }
  if (!m_transport.openDataSocket()) {
    fail(format("PRQ: %s", "Open Data socket error!"), "FILE I/O ERROR");
    return;
  }
  m_block = 1;
  sendNextBlock(m_request, SendKind::FirstBlock);
}

void TftpEngine::readBlock(std::uint8_t* into) {
  if (m_file->eof()) {
    m_lastRead = 0;
    m_lastBlock = 1;
    return;
  }
  m_lastRead = m_file->read(into, TFTP_BLOCK_SIZE);
  if (m_lastRead < TFTP_BLOCK_SIZE) m_lastBlock = 1;
}

// Builds DATA m_block from the file's next bytes; called only once the previous block has been
// acknowledged, so a block is built once and never rebuilt under another number.
void TftpEngine::sendNextBlock(Buffer& buf, SendKind kind) {
  m_blockSent = false;
  readBlock(buf.bytes + 4);
  buf.bytes[0] = 0;
  buf.bytes[1] = kData;
  buf.bytes[2] = static_cast<std::uint8_t>((m_block >> 8) & 0xFF);
  buf.bytes[3] = static_cast<std::uint8_t>(m_block & 0xFF);
  const int len = 4 + m_lastRead;
  std::memcpy(m_resend, buf.bytes, static_cast<std::size_t>(len));
  m_awaiting = true;
  m_resendLen = len;
  sendBuffer(buf, len, kind);
}

void TftpEngine::blockWentOut() {
  m_blockSent = true;
  // The copy that waited for the write notification is out already.
  for (Buffer* b : {&m_request, &m_data})
    if (b->pending > 0 && b->bytes[1] == kData) b->pending = 0;
}

int TftpEngine::sendBuffer(Buffer& buf, int len, SendKind kind) {
  const int n = m_transport.send(buf.bytes, len, m_peerPort);
  // A length left waiting belongs to these bytes only: a failed send takes it away, so no
  // later write notification can send a buffer that has been built anew in between.
  buf.pending = 0;
  if (n > 0) {
    if (buf.bytes[1] == kData) blockWentOut();
    return n;
  }
  if (n == 0) {
    buf.pending = len;
    return n;
  }
  switch (kind) {
    case SendKind::FirstBlock:
    case SendKind::RequestWaiting:
      report(format("%s nRet[%d] block_no[%d]", "Sending Command Error!", n, blockCounter()),
             "Socket Error");
      break;
    case SendKind::WriteAck0:
    case SendKind::DataWaiting:
      report(format("%s nRet[%d] block_no[%d]", "Sending Data Error!", n, blockCounter()),
             "Socket Error");
      break;
    case SendKind::NextBlock:
      report(format("%s nRet = %d block_no = %d read_size=%d!", "Sending Data Error!", n,
                    blockCounter(), m_lastRead),
             "Socket Error");
      m_transport.closeDataSocket();
      break;
    case SendKind::DataAck:
      report(format("%s block_no[%d]", "Sending Data Error!", blockCounter()), "Socket Error");
      m_transport.closeDataSocket();
      break;
  }
  callStop();
  return n;
}

void TftpEngine::writable(Socket on) {
  // Every datagram goes out through the data socket, so only its write notification comes
  // after a send that would have blocked; the request handler's datagram waits for it too.
  if (on != Socket::Data) return;
  for (Buffer* b : {&m_request, &m_data}) {
    if (b->pending == 0) continue;
    const int len = b->pending;
    b->pending = 0;
    if (sendBuffer(*b, len, b == &m_request ? SendKind::RequestWaiting : SendKind::DataWaiting) <=
        0)
      return;  // still waiting (or failed): the rest keeps its turn
  }
}

void TftpEngine::onAck(const std::uint8_t* data, int len) {
  if (len < 4) return;                  // no block number: nothing it could acknowledge
  if (!m_file || !m_blockSent) return;  // nothing sent that this could acknowledge
  const int number = data[2] * 256 + data[3];
  // Compared as 16-bit numbers, so that a file of more than 65535 blocks still goes through.
  if (number != (m_block & 0xFFFF)) return;
  resetRetransmission();
  if (m_hooks.progressStep) m_hooks.progressStep();
  if (m_lastBlock && m_lastRead < TFTP_BLOCK_SIZE) {
    m_file.reset();
    m_transport.closeDataSocket();
    m_data.pending = 0;
    m_status.store(FW_STATUS_TRANSFER_DONE);
    resetRetransmission();
    return;
  }
  ++m_block;
  sendNextBlock(m_data, SendKind::NextBlock);
}

void TftpEngine::onData(const std::uint8_t* data, int len) {
  // A read transfer's server only receives ACKs; acknowledging a DATA packet there would take
  // the buffer of the block that may be waiting to go out.
  if (!m_writeTransfer) return;
  if (len < 4) return;         // no block number to acknowledge
  if (m_data.pending) return;  // an ACK still waits to go out: the client will send again
  if (m_hooks.progressStep) m_hooks.progressStep();
  m_data.bytes[0] = 0;
  m_data.bytes[1] = kAck;
  m_data.bytes[2] = data[2];
  m_data.bytes[3] = data[3];
  const int n = sendBuffer(m_data, 4, SendKind::DataAck);
  if (n > 0 && len < TFTP_DATAGRAM_MAX) m_transport.closeDataSocket();
}

void TftpEngine::onError(Socket on) {
  if (on == Socket::Request) {
    m_transport.closeDataSocket();
    m_request.pending = 0;
  } else {
    m_data.pending = 0;
  }
  report("TFTP error", "Socket Error");
  if (on == Socket::Data) m_transport.closeDataSocket();
}

void TftpEngine::tick() {
  if (!m_awaiting) {
    m_retries = 0;
    return;
  }
  if (m_retries < TFTP_RETRY_LIMIT) {
    if (m_resendLen > 0) {
      // The result is not examined beyond this: a copy that went out is the block sent.
      if (m_transport.send(m_resend, m_resendLen, m_peerPort) > 0 && m_file) blockWentOut();
      ++m_retries;
    } else {
      m_retries = 0;
    }
    return;
  }
  m_retries = 0;
  if (m_hooks.retryGaveUp) m_hooks.retryGaveUp();
  report("Send Data Retry Timeout", "Retry Error", plat::Icon::Exclamation);
  plat::ui().endWaitCursor();
}
