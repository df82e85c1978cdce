/*
 * Counts finished gateways on stderr, as a bar redrawn in place on a terminal and as plain lines
 * elsewhere.
 */
#include "cli/vornet/Progress.h"

#include <unistd.h>

#include <cstdio>

#include "cli/vornet/GatewayLink.h"

namespace vornet {

Progress::Progress(std::string what, int total, bool quiet)
    : m_what(std::move(what)), m_total(total), m_terminal(::isatty(2) == 1), m_quiet(quiet) {}

Progress::~Progress() {
  // Leaves the last bar standing, so later output starts on a fresh line.
  if (m_drawn) std::fputc('\n', stderr);
}

void Progress::step(int done, const device_info& gateway) {
  if (m_quiet) return;
  if (m_terminal) {
    const int width = 20;
    // 3 of 7 gives 60 / 7 = 8 marks and 12 dots. `done` must not exceed the total, or the dot
    // count turns negative.
    const int filled = m_total > 0 ? done * width / m_total : width;
    std::fprintf(stderr, "\r\x1b[Kvornet: %s [%s%s] %d/%d %s", m_what.c_str(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done, m_total,
                 gatewayLabel(gateway).c_str());
    m_drawn = true;
  } else {
    std::fprintf(stderr, "vornet: %s %d/%d %s\n", m_what.c_str(), done, m_total,
                 gatewayLabel(gateway).c_str());
  }
  std::fflush(stderr);
}

}  // namespace vornet
