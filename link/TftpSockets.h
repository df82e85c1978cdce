#pragma once
// The request socket bound to an address the caller chose: a front end that knows which of the
// PC's interfaces faces the gateway (it kept where the gateway answered) binds port 69 there.
#include <cstdint>

#include "link/Vornet_lib.h"

// TFTP_DSocket_Open on pcAddr (network order) instead of the address it would pick.
VORNET_LIB_API plat::SOCKET TFTP_DSocket_OpenAt(plat::HWND hWnd, std::uint32_t pcAddr);
