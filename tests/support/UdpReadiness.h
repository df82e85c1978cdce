#pragma once
// Readiness of a started program: whether it has bound a UDP port yet, read from /proc (the
// process's own socket descriptors against its network namespace's UDP table). Asking sends
// nothing, so it neither disturbs a program that counts what it receives nor needs one that
// answers.
#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace vtest {

// True when process `pid` holds a UDP socket bound to local port `port`.
bool holdsUdpPort(pid_t pid, std::uint16_t port);
// Polls holdsUdpPort() every few milliseconds; false when `timeout` passes first or the
// process is gone.
bool waitForUdpPort(pid_t pid, std::uint16_t port,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace vtest
