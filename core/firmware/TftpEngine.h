#pragma once
// The PC's side of a firmware download: a TFTP server (RFC 1350, 512-byte blocks, no options)
// that serves one file to the gateway. No I/O of its own: received datagrams, write readiness
// and the 1000 ms retransmission tick come in through its handlers, every datagram goes out
// through the TftpTransport it was handed, the file is read through TftpFiles, and the operator
// sees failures through plat::messageBox. Runs on the window thread only; the status code and
// the request-seen flag are also read (and the status code set) by the upgrade worker.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Types.h"
#include "platform/Ui.h"

inline constexpr int TFTP_BLOCK_SIZE = 512;
inline constexpr int TFTP_DATAGRAM_MAX = 4 + TFTP_BLOCK_SIZE;  // 516
inline constexpr int TFTP_RETRY_LIMIT = 6;

// Transfer status codes shared by the engine, the gateway and the upgrade worker.
inline constexpr std::uint16_t FW_STATUS_TRANSFER_DONE = 144;     // last block acknowledged
inline constexpr std::uint16_t FW_STATUS_PROGRAMMING_DONE = 146;  // gateway back
inline constexpr std::uint16_t FW_STATUS_PROGRAMMING = 147;       // waiting for the gateway

// The text of a status code, or nothing for a code without one (the field is then left alone).
std::optional<std::string> fwStatusText(int code);

// The two sockets of the server side: port 69, and the data socket of one transfer.
enum class TftpSocket { Request, Data };

// The data socket of a transfer, and sends to the gateway through it.
class TftpTransport {
 public:
  virtual ~TftpTransport() = default;
  virtual bool openDataSocket() = 0;  // false: it could not be opened (already reported)
  virtual void closeDataSocket() = 0;
  // Sends through the data socket to the gateway's address at portNet (network order): bytes
  // sent (> 0), 0 when the send would block, < 0 on failure.
  virtual int send(const std::uint8_t* data, int len, std::uint16_t portNet) = 0;
  // A refusal to a stranger, once, from the socket it wrote to; the result does not matter.
  virtual void sendTo(TftpSocket from, const std::uint8_t* data, int len, std::uint32_t addrNet,
                      std::uint16_t portNet) = 0;
};

// One file opened for binary reading.
class TftpFile {
 public:
  virtual ~TftpFile() = default;
  // Up to max bytes; fewer only at the end of the file (then eof() turns true).
  virtual int read(std::uint8_t* buf, int max) = 0;
  virtual bool eof() const = 0;
};

class TftpFiles {
 public:
  virtual ~TftpFiles() = default;
  // The file's size when its status can be read.
  virtual std::optional<std::uint64_t> size(const std::string& path) = 0;
  virtual std::unique_ptr<TftpFile> open(const std::string& path) = 0;  // null on failure
};

// Files of the PC's file system.
class DiskFiles : public TftpFiles {
 public:
  std::optional<std::uint64_t> size(const std::string& path) override;
  std::unique_ptr<TftpFile> open(const std::string& path) override;
};

class TftpEngine {
 public:
  using Socket = TftpSocket;

  // What the engine asks of its dialog.
  struct Hooks {
    std::function<void()> stop;         // the dialog's Stop routine
    std::function<void()> retryGaveUp;  // kill the timer, Start off, Cancel on
    std::function<void(int low, std::int64_t high)> progressRange;  // position 0, step 1
    std::function<void()> progressStep;                             // step by one
    // True while the dialog shows a message box of its own: none is opened on top of it.
    std::function<bool()> boxUp;
  };

  TftpEngine(TftpTransport& transport, TftpFiles& files, plat::HWND owner, Hooks hooks);
  ~TftpEngine();

  // The path the gateway must ask for (the one sent in the upgrade request).
  void setPath(const std::string& path) { m_path = path; }
  const std::string& path() const { return m_path; }
  // The gateway being upgraded (network order): the only sender whose requests count.
  void setGatewayAddress(std::uint32_t addrNet) { m_gateway = addrNet; }
  // A new run: the next request from any port of the gateway is a new transfer.
  void forgetPeer() { m_peerPort = 0; }

  // Inputs. datagram(): one received datagram of len >= 0 bytes from fromAddrNet:fromPortNet.
  // Only the gateway's address counts on port 69, and only the transfer's peer (address and
  // port, fixed by its request) on the data socket; anything else gets ERROR 5 and changes
  // nothing. receiveFailed(): -1 for an empty datagram, -2 for another receive error.
  void datagram(Socket on, const std::uint8_t* data, int len, std::uint32_t fromAddrNet,
                std::uint16_t fromPortNet);
  void receiveFailed(Socket on, int result);
  void asyncError(Socket on);  // a notification carried an error code
  void writable(Socket on);
  void tick();  // the retransmission timer

  // Awaiting 0, retransmit length 0, retry count 0.
  void resetRetransmission();
  // Retransmit copy emptied and the retransmission state reset (a new Start).
  void clearRetransmitCopy();
  // Closes the file of a transfer, if one is open.
  void closeFile();

  std::uint16_t status() const { return m_status.load(); }
  void setStatus(std::uint16_t code) { m_status.store(code); }
  int requestSeen() const { return m_requestSeen.load(); }
  void setRequestSeen(int v) { m_requestSeen.store(v); }

  // State a test or the dialog may look at.
  // The number of the next block to send: the current block's until it has gone out once.
  int blockCounter() const { return m_block + (m_blockSent ? 1 : 0); }
  bool awaiting() const { return m_awaiting; }
  int retryCount() const { return m_retries; }
  bool fileOpen() const { return m_file != nullptr; }
  std::uint16_t peerPort() const { return m_peerPort; }
  // Failures not shown because a message box was already up.
  int unshownFailures() const { return m_unshown; }

 private:
  struct Buffer {
    std::uint8_t bytes[TFTP_DATAGRAM_MAX] = {};
    int pending = 0;  // non-zero: waits for the socket's write notification
  };
  enum class SendKind { FirstBlock, RequestWaiting, WriteAck0, DataWaiting, NextBlock, DataAck };

  enum class RequestCheck { Ok, BadName, BadMode };

  bool fromStranger(Socket on, std::uint8_t op, std::uint32_t addr, std::uint16_t port);
  // The name must be the upgrade's path of an accessible file (*size then set), the mode one
  // of RFC 1350's.
  RequestCheck checkRequest(const std::uint8_t* data, int len, std::string* name,
                            std::uint64_t* size);
  // ERROR 1 (another name) or 4 (no mode) to the requester, from port 69.
  void refuseRequest(RequestCheck check, std::uint32_t addrNet, std::uint16_t portNet);
  void onRequest(const std::string& name, std::uint64_t size, bool write);
  void onAck(const std::uint8_t* data, int len);
  void onData(const std::uint8_t* data, int len);
  void onError(Socket on);
  void readBlock(std::uint8_t* into);
  // Sends len bytes of buf; returns the transport's result, reports a failure and stops.
  int sendBuffer(Buffer& buf, int len, SendKind kind);
  void sendNextBlock(Buffer& buf, SendKind kind);
  void blockWentOut();
  void report(const std::string& text, const std::string& caption,
              plat::Icon icon = plat::Icon::Stop);
  void fail(const std::string& text, const std::string& caption);
  void callStop();

  TftpTransport& m_transport;
  TftpFiles& m_files;
  plat::HWND m_owner;
  Hooks m_hooks;
  std::string m_path;

  std::uint32_t m_gateway = 0;   // network order
  std::uint16_t m_peerPort = 0;  // network order; 0 = no transfer's request seen
  int m_block = 0;               // the current DATA block's number (0 after a write request)
  bool m_blockSent = false;      // it went out at least once: only now can it be acknowledged
  bool m_writeTransfer = false;  // the transfer was started by a write request
  std::unique_ptr<TftpFile> m_file;
  int m_lastRead = 0;
  int m_lastBlock = 0;
  Buffer m_request;
  Buffer m_data;
  std::uint8_t m_resend[TFTP_DATAGRAM_MAX] = {};
  int m_resendLen = 0;
  bool m_awaiting = false;
  int m_retries = 0;
  bool m_boxShown = false;
  int m_unshown = 0;
  std::atomic<std::uint16_t> m_status{0};
  std::atomic<int> m_requestSeen{0};
};
