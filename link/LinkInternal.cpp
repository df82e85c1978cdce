/*
 * Hands every caller the same mutex, constructed on first call.
 */
#include "link/LinkInternal.h"

namespace vornet::link {

std::mutex& linkMutex() {
  static std::mutex m;
  return m;
}

}  // namespace vornet::link
