#pragma once
// Between the socket layer and the dispatcher: a receive re-arms the read notification, a send
// that would block asks for a write notification, a closed socket stops being watched.
#include "platform/Types.h"

namespace plat::detail {

void registerSocket(SOCKET s, int fd);
void unregisterSocket(SOCKET s);
void rearmRead(SOCKET s);
void wantWrite(SOCKET s);

}  // namespace plat::detail
