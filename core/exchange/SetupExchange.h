#pragma once
// One window's setup exchange: its setup socket (port 777), its reply counters (cmdState), the
// WM_SETUP_SOCKET handler and the user-list paging it starts and re-sends. Every window that
// owns a setup socket holds one, so that the handler, the first page request and the slot
// numbers exist once. No Qt: the main view, the dialogs and the command-line tool share it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/SetupSlots.h"
#include "link/Vornet_lib.h"
#include "platform/Types.h"

namespace exchange {

// The five slots of cmdState: positive = re-sends left, 0 = given up, -1 = answered. The
// library files replies by the same numbers (link/SetupSlots.h).
enum class CmdSlot : int {
  Discovery =
      CMD_SLOT_USER_PAGE,  // the main view's discovery rounds (the library never writes it there)
  UserPage = CMD_SLOT_USER_PAGE,  // the user-list windows' page retries (the library sets 3, or 0
                                  // at the end)
  GetConfig = CMD_SLOT_GET_CONFIG,
  SetConfig = CMD_SLOT_SET_CONFIG,
  Reserved8 = CMD_SLOT_RESERVED_8,  // raised by a reply to code 8, which nothing sends
  FactoryReset = CMD_SLOT_FACTORY_RESET,
};
inline constexpr std::int32_t kAnswered = CMD_STATE_ANSWERED;
inline constexpr std::int32_t kGaveUp = CMD_STATE_GAVE_UP;
inline constexpr std::int32_t kPageRetries =
    USER_PAGE_RETRIES;  // re-sends of an unanswered user page

// What a tick of timer 1129 did.
enum class PageTick { Resent, Ended };

// Whether the device registry holds the gateway in ThisDevice_mem again (by its LAN MAC): Back,
// not yet, or Conflict when a device with its MAC answered from another address than the
// gateway did before. Safe from a worker thread.
enum class Listed { No, Back, Conflict };
Listed selectedGatewayListed();

class SetupExchange {
 public:
  // Notifications go to `owner`, which forwards WM_SETUP_SOCKET to onNotification().
  explicit SetupExchange(plat::HWND owner) : m_owner(owner) {}
  ~SetupExchange() { close(); }
  SetupExchange(const SetupExchange&) = delete;
  SetupExchange& operator=(const SetupExchange&) = delete;

  // DSocket_Open for the owner; false when it failed (the socket stays 0).
  bool open();
  // CloseMySocket: true when nothing was open or the close and the release worked.
  bool close();
  bool isOpen() const { return m_socket != 0; }
  plat::SOCKET socket() const { return m_socket; }
  // The PC's address (network order) as the last open reported it.
  std::uint32_t pcAddress() const { return m_pcAddr; }

  std::int32_t& state(CmdSlot slot) { return m_cmdState[static_cast<int>(slot)]; }
  std::int32_t state(CmdSlot slot) const { return m_cmdState[static_cast<int>(slot)]; }
  std::int32_t* cmdState() { return m_cmdState; }

  // WM_SETUP_SOCKET: an error half shows "Async Datagram error!" (or calls the report set
  // below); a read event hands the socket in wParam to Receive.
  void onNotification(plat::WPARAM wParam, plat::LPARAM lParam);
  // Replaces the message box of the error half (a command-line tool prints instead).
  void setErrorReport(std::function<void()> report) { m_errorReport = std::move(report); }

  // SendCommand on this socket to 255.255.255.255: addressed to the gateway in ThisDevice_mem,
  // or to every gateway.
  void sendCommand(std::uint8_t command, bool addressed);
  // DATAGRAM_Tx on this socket.
  bool send(const void* data, int len, std::uint32_t addr);

  // "two devices answer as MAC" when two devices gave different answers (or answers from two
  // addresses) to one request this exchange addressed to the gateway in ThisDevice_mem; kept
  // across the close that follows a read, until a new read of that gateway.
  std::optional<std::string> conflict() const;
  // Before a write or a backup of what was read: false, after "two devices answer as MAC:
  // nothing was written" in a message box, when conflict() holds.
  bool writeAllowed();

  // The first page of a user-list paging: expectUsrNdx 0, timer 1129 (200 ms), three re-sends,
  // the request for index 0 addressed to ThisDevice_mem built in Glb_RxBuf and broadcast. The
  // library requests the following pages by itself.
  void startUserPaging();
  // A tick of timer 1129: re-sends the request kept in Glb_RxBuf while re-sends are left,
  // else stops the timer and reports the paging's end.
  PageTick userPageTick();

 private:
  plat::HWND m_owner;
  plat::SOCKET m_socket = 0;
  std::uint32_t m_pcAddr = 0;
  std::int32_t m_cmdState[CMD_STATE_SLOTS] = {};
  std::function<void()> m_errorReport;
  // The conflict seen on the last socket when it closed, and the gateway it is about.
  std::string m_closedConflict;
  std::uint8_t m_closedConflictMac[6] = {};
};

}  // namespace exchange
