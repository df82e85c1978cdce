#pragma once
// A PC with several interfaces: which interfaces the broadcasts leave through (the interface
// choice), where each gateway's discovery reply came in, the PC address that faces a gateway,
// and why a discovery found nothing. On Linux a limited broadcast from the wildcard-bound setup
// socket follows the routing table, so the library sends it through each interface itself.
#include <cstdint>

#include "link/Vornet_lib.h"

// Where a registry entry's discovery reply came in. Kept in a table beside the registry's
// slots, so that device_info keeps its layout.
struct DeviceArrival {
  unsigned ifIndex = 0;         // the PC's interface
  std::uint32_t localAddr = 0;  // the PC's address on it, network order
  std::uint32_t fromAddr = 0;   // the reply's source address, network order
  char ifName[16] = {};         // the interface's name, NUL-terminated
};

// The arrival of the registry entry at a 0-based list position (as GetCurDevice counts); false
// when the position is not below the count or the entry was filed without one (AddToDevList).
VORNET_LIB_API bool deviceArrival(unsigned int index, DeviceArrival* out);
// The PC address that faces a gateway: the local address on which the registry entry with dev's
// identity (LAN IP, LAN MAC, alias) answered; without such an entry the PC's own address
// (GetHostIP's rule). 0 when there is neither.
VORNET_LIB_API std::uint32_t pcAddressFor(const device_info* dev);

// The interfaces the broadcasts leave through: an interface name or one of its dotted addresses,
// or empty (or null) for all of them. Without a choice, VORNET_HOST_ADDR serves as one when it
// names a present interface or address. Replies that come in through an interface outside the
// choice are not filed.
VORNET_LIB_API void setInterfaceChoice(const char* nameOrAddress);
// The choice as set ("" for all interfaces), NUL-terminated in text.
VORNET_LIB_API void interfaceChoice(char* text, int size);

// Why the exchange of the last setup socket (from its DSocket_Open on) found nothing.
enum NotFoundReason : int {
  kReasonNone = 0,
  kReasonNoInterface = 1,   // no IPv4 interface is up (or none of the chosen)
  kReasonSendFailed = 2,    // every send failed
  kReasonPortHeld = 3,      // port 777 is held by another program
  kReasonOtherSubnet = 4,   // replies came in through an interface outside the choice
  kReasonNoPermission = 5,  // binding port 777 (or 69) needs a privilege this process lacks
};
// The reason and its text for the operator (empty for kReasonNone), NUL-terminated in text.
VORNET_LIB_API int notFoundReason(char* text, int size);

// Why the last setup socket could not have port 777 (its DSocket_Open still returns the socket,
// so that the main view can open and say why nothing answers): kReasonPortHeld (with the
// holder's name and pid when /proc tells), kReasonNoPermission, or kReasonNone when the bind
// worked. Our own processes share the port, so only a program that does not share it holds it.
VORNET_LIB_API int setupPortProblem(char* text, int size);
// The same for the last TFTP request socket and port 69.
VORNET_LIB_API int tftpPortProblem(char* text, int size);

// How many requests addressed to one gateway the last setup socket sent through every chosen
// interface because that gateway never answered a discovery here (picked by its MAC alone);
// with the text for the operator naming the MAC. 0 and "" when every addressed request went
// only through the interface its gateway answered on.
VORNET_LIB_API int unroutedRequests(char* text, int size);

// 1 when a distinct device answered a discovery while all 30 slots of the registry were in
// use (since the list was last emptied), with "more than 30 devices answered: the list is
// incomplete" in text; else 0 and "".
VORNET_LIB_API int deviceListIncomplete(char* text, int size);

// Two devices answered one request addressed to the gateway in dev (by its LAN MAC) on the setup
// socket s: a second reply that differs from the first (another record, status word or user
// page) or comes from another source address than the first reply or the gateway's discovery
// reply. Returns the request's code (0 when none) with "two devices answer as MAC" in text. A
// new request of that code to that gateway clears it; a byte-identical copy is no conflict.
VORNET_LIB_API int replyConflict(plat::SOCKET s, const device_info* dev, char* text, int size);
// Set when two devices gave different answers to one firmware status poll (the status word
// then says nothing); cleared by clearFwStatusConflict().
VORNET_LIB_API bool fwStatusConflicted();
VORNET_LIB_API void clearFwStatusConflict();
// Whether the gateway in ThisDevice_mem is listed again after the registry was emptied (the
// upgrade's programming wait): 1 listed (by its LAN MAC), 0 not, -1 its MAC listed from another
// source address than the one it answered from before: two devices answer as it.
VORNET_LIB_API int selectedGatewayBack();
