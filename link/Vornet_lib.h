#pragma once
// The device link library: the setup datagram protocol and its sockets, the device registry,
// address validation, the TFTP sockets and the LAN user list paging. Plain functions and data;
// nothing here throws. Addresses are IPv4 in network order (first octet in the lowest-addressed
// byte) unless a comment says otherwise; a socket is a handle, 0 meaning "none".
#include <cstddef>
#include <cstdint>

#include "platform/Types.h"

#define VORNET_LIB_API __attribute__((visibility("default")))

// ---- Wire constants ----------------------------------------------------------------------

inline constexpr std::uint32_t SETUP_MAGIC = 0x88E1FF7Eu;  // bytes 7E FF E1 88 on the wire
inline constexpr std::uint16_t SETUP_PORT = 777;           // PC and gateways alike
inline constexpr std::uint16_t TFTP_PORT = 69;
inline constexpr std::uint8_t REPLY_BIT = 0x80;  // a reply carries its request's code | 0x80

// Command codes (requests; a reply has bit 7 set).
inline constexpr std::uint8_t CMD_DISCOVER = 1;
inline constexpr std::uint8_t CMD_GET_CONFIG = 2;
inline constexpr std::uint8_t CMD_SET_CONFIG = 3;
inline constexpr std::uint8_t CMD_USER_LIST = 6;
inline constexpr std::uint8_t CMD_FACTORY_RESET = 9;
inline constexpr std::uint8_t CMD_FW_UPGRADE = 10;
inline constexpr std::uint8_t CMD_FW_STATUS = 11;
inline constexpr std::uint8_t CMD_SESSION_LIST = 12;  // NAT session tables (docs/protocol.md)

inline constexpr std::size_t CONFIGURATION_SIZE = 508;
inline constexpr std::size_t SETUP_HEADER_SIZE = 12;
inline constexpr std::size_t DEVICE_INFO_SIZE = 86;
inline constexpr std::size_t DISCOVER_REPLY_SIZE = SETUP_HEADER_SIZE + DEVICE_INFO_SIZE;     // 98
inline constexpr std::size_t CONFIG_DATAGRAM_SIZE = SETUP_HEADER_SIZE + CONFIGURATION_SIZE;  // 520
inline constexpr std::size_t USER_PAGE_REQUEST_SIZE = 16;
inline constexpr std::size_t USER_RECORD_SIZE = 90;
inline constexpr int USER_PAGE_MAX_RECORDS = 16;
// The most users the library files in one paging. A small gateway's lease table stays far
// below it (a class C LAN holds 253 hosts); a peer that keeps answering pages cannot grow the
// browse list past it. (The user limit in device_info counts the gateway's licensed users, not
// its leases, so it is no bound on the list.)
inline constexpr int USER_LIST_LIMIT = 4096;
inline constexpr std::size_t FW_STATUS_REPLY_MIN = 14;
inline constexpr std::size_t SESSION_REPLY_MIN = 20;
inline constexpr std::size_t SESSION_ENTRY_SIZE = 17;
inline constexpr int DEVICE_SLOTS = 30;
inline constexpr int CMD_STATE_SLOTS = 5;             // length of every window's cmdState array
inline constexpr std::size_t RX_DATAGRAM_MAX = 1500;  // Receive reads at most this much

// ---- Private window messages (WM_USER + n) -------------------------------------------------

inline constexpr plat::UINT WM_SETUP_SOCKET = plat::WM_USER + 200;      // 1224
inline constexpr plat::UINT WM_CONFIGURE_READY = plat::WM_USER + 202;   // 1226
inline constexpr plat::UINT WM_DATA_READY = plat::WM_USER + 203;        // 1227
inline constexpr plat::UINT WM_TFTP_SOCKET = plat::WM_USER + 205;       // 1229
inline constexpr plat::UINT WM_TFTP_DATA_SOCKET = plat::WM_USER + 206;  // 1230
inline constexpr plat::UINT WM_WAIT_CURSOR = plat::WM_USER + 211;       // 1235
inline constexpr plat::UINT WM_DEVICE_ACTION = plat::WM_USER + 212;     // 1236
// Posted by the library with a session table in Glb_RxBuf: wParam = kind (1 TCP, 0 UDP),
// lParam = the reply's L byte.
inline constexpr plat::UINT WM_SESSION_TABLE = plat::WM_USER + 213;  // 1237
static_assert(WM_SETUP_SOCKET == 1224 && WM_CONFIGURE_READY == 1226 && WM_DATA_READY == 1227 &&
              WM_TFTP_SOCKET == 1229 && WM_TFTP_DATA_SOCKET == 1230 && WM_WAIT_CURSOR == 1235 &&
              WM_DEVICE_ACTION == 1236 && WM_SESSION_TABLE == 1237);

// Asynchronous-select events of the TFTP sockets: read, write and connect.
inline constexpr long TFTP_SELECT_EVENTS = plat::FD_READ | plat::FD_WRITE | plat::FD_CONNECT;
static_assert(TFTP_SELECT_EVENTS == 0x13);

// ---- Window timer ids --------------------------------------------------------------------

inline constexpr plat::UINT TIMER_DISCOVERY = 1124;      // discovery rounds
inline constexpr plat::UINT TIMER_GET_CONFIG = 1125;     // configuration read, 200 ms
inline constexpr plat::UINT TIMER_SET_CONFIG = 1126;     // configuration write, 200 ms
inline constexpr plat::UINT TIMER_USER_PAGE = 1129;      // user-list page retries, 200 ms
inline constexpr plat::UINT TIMER_FACTORY_RESET = 1132;  // factory reset, 500 ms
inline constexpr plat::UINT TIMER_TFTP = 1234;           // TFTP retransmission, 1000 ms
inline constexpr unsigned USER_PAGE_PERIOD_MS = 200;

// ---- Records -----------------------------------------------------------------------------

#pragma pack(push, 1)

// At offset 0 of every setup datagram.
struct Setup_Header {
  std::uint32_t magic;     // SETUP_MAGIC, little-endian
  std::uint8_t target[6];  // LAN MAC of the addressed gateway, FF x6 for all
  std::uint8_t command;    // request code; reply = code | 0x80
  std::uint8_t reserved;   // 0
};

// A gateway as its discovery reply describes it: the first 84 bytes of its Configuration, then
// the firmware version. Multi-byte numbers are byte arrays (least significant byte first), IPv4
// addresses network order, so the record sits at any address.
struct device_info {
  struct ProtectedPart {
    std::uint8_t chksum[2];  // in a registry slot: the in-use marker (0xFFFF)
    std::uint8_t WAN_node_addr[6];
    std::uint8_t LAN_node_addr[6];
    std::uint8_t user_limit[2];
    std::uint8_t reserved[16];
  } protected_info;
  struct SysPart {
    char device_alias[20];  // NUL-padded, maybe unterminated
    char user_password[6];  // first byte 0: no password
    char admin_password[8];
  } sys;
  struct PortPart {
    std::uint8_t port_type;
    std::uint8_t ip_addr[4];
    std::uint8_t net_mask[4];
  } lan_port, wan_port;
  std::uint8_t fwMajor;
  std::uint8_t fwMinor;
};

#pragma pack(pop)

static_assert(sizeof(Setup_Header) == 12);
static_assert(offsetof(Setup_Header, magic) == 0 && offsetof(Setup_Header, target) == 4 &&
              offsetof(Setup_Header, command) == 10 && offsetof(Setup_Header, reserved) == 11);
static_assert(sizeof(device_info) == DEVICE_INFO_SIZE);
static_assert(offsetof(device_info, protected_info) == 0 && offsetof(device_info, sys) == 32 &&
              offsetof(device_info, lan_port) == 66 && offsetof(device_info, wan_port) == 75 &&
              offsetof(device_info, fwMajor) == 84 && offsetof(device_info, fwMinor) == 85);
static_assert(offsetof(device_info::ProtectedPart, chksum) == 0 &&
              offsetof(device_info::ProtectedPart, WAN_node_addr) == 2 &&
              offsetof(device_info::ProtectedPart, LAN_node_addr) == 8 &&
              offsetof(device_info::ProtectedPart, user_limit) == 14 &&
              offsetof(device_info::ProtectedPart, reserved) == 16 &&
              sizeof(device_info::ProtectedPart) == 32);
static_assert(offsetof(device_info::SysPart, device_alias) == 0 &&
              offsetof(device_info::SysPart, user_password) == 20 &&
              offsetof(device_info::SysPart, admin_password) == 26 &&
              sizeof(device_info::SysPart) == 34);
static_assert(offsetof(device_info::PortPart, port_type) == 0 &&
              offsetof(device_info::PortPart, ip_addr) == 1 &&
              offsetof(device_info::PortPart, net_mask) == 5 && sizeof(device_info::PortPart) == 9);

// One LAN user of the selected gateway, as the library files it while paging (not a wire
// record).
struct usrlist {
  char hostName[20];      // NUL-terminated; empty when the record's name length was not 0..16
  std::uint32_t ipAddr;   // as the record carries it: first octet in the most significant byte
  std::uint16_t state;    // lease state flags
  std::uint16_t nameLen;  // the record's name length as sent
  std::uint8_t macAddr[6];
  std::uint32_t leaseEnd;  // seconds of the gateway's lease clock
  std::uint8_t valid;
};

// Byte offsets inside a 90-byte user record of a user-list page.
namespace UserRecord {
inline constexpr std::size_t state = 0, ipAddr = 2, leaseEnd = 6, nameLen = 44, hostName = 46,
                             valid = 63, macAddr = 84;
inline constexpr std::size_t hostNameMax = 16;
}  // namespace UserRecord

// An opaque handle on one element of the device list or the user browse list; null after the
// last element.
using POSITION = struct VornetListPosition*;

// ---- Exported data (live for the whole process, zeroed at load) ----------------------------

// The selected gateway's Configuration (the program views it as config/Configuration.h's record).
alignas(8) extern VORNET_LIB_API unsigned char devCfg_mem[CONFIGURATION_SIZE];
// The selected gateway; Set_Header takes the target MAC from it.
extern VORNET_LIB_API device_info ThisDevice_mem;
// Shared datagram buffer: the last user-list page request (for re-sending), the FW status word
// (first u16), the lease clock (first u32), session tables.
alignas(8) extern VORNET_LIB_API unsigned char Glb_RxBuf[2048];
extern VORNET_LIB_API std::int32_t Glb_RxLen;
extern VORNET_LIB_API std::int16_t expectUsrNdx;  // first index of the user page awaited next
alignas(8) extern VORNET_LIB_API unsigned char TFTP_RxBuf[1024];
extern VORNET_LIB_API int FW_Client_Ack;  // 1 once the TFTP client has made its request

// ---- Setup datagram protocol ---------------------------------------------------------------

// Opens the setup socket (port 777, notifications as WM_SETUP_SOCKET to hWnd) and stores the
// PC's address through pcAddr. 0 on failure.
VORNET_LIB_API plat::SOCKET DSocket_Open(plat::HWND hWnd, std::uint32_t* pcAddr);
// Closes *sock (when not 0), zeroes it and releases one sockets start. 1 when there was nothing
// to close or both steps worked, else 0.
VORNET_LIB_API int CloseMySocket(plat::SOCKET* sock);
// Writes magic and target (ThisDevice_mem's LAN MAC when flag != 0, else FF x6); leaves the
// command byte alone.
VORNET_LIB_API void Set_Header(Setup_Header* hdr, char flag);
// Sends len bytes to addr (0xFFFFFFFF = 255.255.255.255), UDP port 777. False when it failed.
VORNET_LIB_API bool DATAGRAM_Tx(plat::SOCKET s, const void* data, int len, std::uint32_t addr);
// Sends a request with code cmd (CMD_SET_CONFIG carries devCfg_mem) to 255.255.255.255:777;
// addr is ignored; flag as for Set_Header.
VORNET_LIB_API void SendCommand(plat::SOCKET s, char cmd, std::uint32_t addr, char flag);
// Reads one datagram from s and hands a reply to OnAck. 0 when the read failed, else 1.
VORNET_LIB_API int Receive(plat::SOCKET s, std::uint32_t pcAddr, plat::HWND hWnd,
                           std::int32_t* cmdState);
// Files one reply datagram (len bytes); s and hWnd serve the automatic user-list paging.
// cmdState points to CMD_STATE_SLOTS counters. A reply to an addressed request (configuration
// read and write, factory reset, firmware status, user list, session list) is used only when
// it comes from the gateway in ThisDevice_mem (header MAC; for a configuration also the
// record's LAN MAC) and socket s has asked that gateway for it since it was opened; any other
// is dropped whole. Discovery replies are always filed.
VORNET_LIB_API void OnAck(plat::SOCKET s, const void* data, unsigned int len, plat::HWND hWnd,
                          std::int32_t* cmdState);

// ---- Device registry ---------------------------------------------------------------------

// Files a copy in the lowest free slot at the list's tail; nothing when all 30 are in use.
VORNET_LIB_API void AddToDevList(const device_info* dev);
// True when an entry has the same LAN IP, LAN MAC and device alias.
VORNET_LIB_API bool LookUpDevList(const device_info* dev);
// Empties the device list and frees the slots it held.
VORNET_LIB_API void Del_deviceList();
// Marks all 30 slots free; the list itself is left alone.
VORNET_LIB_API void Cls_devices();
VORNET_LIB_API POSITION deviceList_GetHeadPos();
// The entry at *pos; advances *pos (null after the last).
VORNET_LIB_API device_info* deviceList_GetNext(POSITION* pos);
VORNET_LIB_API int deviceList_Count();
// The entry at a 0-based list index, null when index >= count.
VORNET_LIB_API device_info* GetCurDevice(unsigned int index);
// For workers: copies up to max entries in list order under the library's lock; returns how
// many were copied.
VORNET_LIB_API int copyDeviceList(device_info* out, int max);

// ---- Address and MAC validation (classful rules, classes 1 to 4) -------------------------

// Value of upper-case hexadecimal text; no validation, 32-bit wrap.
VORNET_LIB_API unsigned int atoh(const char* text);
// Class of an address from its first octet: 1 (<= 127), 2, 3, 4 (>= 224).
VORNET_LIB_API int WhichClass(int firstOctet);
// 1 when the first n numbers of two dotted texts agree. Splits both strings in place.
VORNET_LIB_API int IsSameNet(char* first, char* second, int n);
// 1 when a.b.c.d is a usable host address of the class.
VORNET_LIB_API int Check_IP(int a, int b, int c, int d, int cls);
// 1 when the mask's network octets for the class are all 255.
VORNET_LIB_API int Check_Mask(int a, int b, int c, int d, int cls);
// 0 for an acceptable unicast MAC in six "XX" cells, else the 1-based cell at fault (1 also
// for a group address, 6 also for all zeros).
VORNET_LIB_API int CheckMacAddr(const char cells[6][3]);
// The PC's IPv4 address, network order; 0 when the PC has none.
VORNET_LIB_API std::uint32_t GetHostIP();

// ---- TFTP socket layer -------------------------------------------------------------------

// Starts the sockets layer, opens the request socket on port 69 of the PC address (stored
// through pcAddr), notifications as WM_TFTP_SOCKET. A failed bind still returns the socket.
VORNET_LIB_API plat::SOCKET TFTP_DSocket_Open(plat::HWND hWnd, std::uint32_t* pcAddr);
// A data socket on a free port of pcAddr, notifications as WM_TFTP_DATA_SOCKET. 0 on failure.
VORNET_LIB_API plat::SOCKET OpenDataSocket(std::uint32_t pcAddr, plat::HWND hWnd);
// Sends one datagram to addr:portNet (port in network order). Bytes sent, 0 when it would
// block, -2 after four failed tries (blocks up to 3 s).
VORNET_LIB_API int TFTP_DATAGRAM_Tx(plat::SOCKET s, const void* data, int len, std::uint32_t addr,
                                    std::uint16_t portNet);
// Closes *first then *second (zeroing them) and releases one sockets start. 1 when both were
// open, else 0 (nothing closed when *first was 0; only *first when *second was 0).
VORNET_LIB_API int TFTP_CloseSocket(plat::SOCKET* first, plat::SOCKET* second);

// ---- LAN user browse list ----------------------------------------------------------------

VORNET_LIB_API void Remove_usrBrowseList();  // frees every entry
VORNET_LIB_API int usrBrowseList_IsEmpty();  // 1 when empty
VORNET_LIB_API POSITION usrBrowseList_HEAD();
// The entry at *pos; advances *pos (null after the last).
VORNET_LIB_API usrlist* usrBrowseList_Next(POSITION* pos);
VORNET_LIB_API int usrBrowseList_Count();
// 1 when the library ended the last paging on its own bound (USER_LIST_LIMIT users filed, or an
// index past 32767 that no longer fits expectUsrNdx) instead of on the gateway's end page: the
// list is incomplete. 0 again after Remove_usrBrowseList.
VORNET_LIB_API int usrBrowseList_IsIncomplete();
