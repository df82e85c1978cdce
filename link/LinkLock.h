#pragma once
// The library's one lock: it serialises the sends through the transmit buffer and every
// registry operation. Never held while a window is touched (timers, posts, message boxes) or
// while calling out of the library.
#include <mutex>

namespace vornet::link {

std::mutex& linkMutex();

}  // namespace vornet::link
