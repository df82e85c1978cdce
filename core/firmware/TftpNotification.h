#pragma once
// The one handler of WM_TFTP_SOCKET / WM_TFTP_DATA_SOCKET for whatever drives a TftpEngine (the
// Upgrade Firmware dialog, `vornet upgrade`): an error half goes to the engine as an
// asynchronous error; a read event receives one datagram into TFTP_RxBuf and hands it, with its
// sender, to the engine (a receive that would block is no failure); a write event tells the
// engine that a waiting datagram may go out.
#include "core/firmware/TftpEngine.h"
#include "platform/Types.h"

class UpgradeSequence;

void deliverTftpNotification(TftpEngine& engine, TftpEngine::Socket which, plat::WPARAM wParam,
                             plat::LPARAM lParam);

// The messages of an upgrade's window that both front ends handle alike: the two TFTP sockets'
// notifications, the engine's retransmission tick (1234) and the sequence's timer; any other
// timer is killed. False for any other message.
bool deliverUpgradeMessage(plat::HWND wnd, TftpEngine& engine, UpgradeSequence& sequence,
                           plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);
