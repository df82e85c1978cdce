#pragma once
// Runs one gateway's exchange for each of several gateways at the same time, for the fleet
// reads whose exchange waits on the gateway (records, user lists, session tables).
//
// The library files an addressed reply only from the gateway in ThisDevice_mem, into buffers
// it has once per process (the browse list, the session table), so one process can page one
// gateway at a time. Each gateway therefore gets a child process, forked after the discovery
// (it inherits the registry, with the interface and address each gateway answered from) that
// opens a setup socket of its own: port 777 is shared, and each socket's request log picks its
// own answers, so every counting rule holds per child as in a run for that gateway alone.
// What each child writes to stdout and stderr, its JSON entry and its exit status come back in
// the order of `gateways`, as if the gateways had been asked one after the other.
#include <functional>
#include <string>
#include <vector>

#include "link/Vornet_lib.h"

namespace vornet {

// Runs in the child, with a fresh report (its JSON flag kept) and a dispatcher of its own; it
// opens a setup socket of its own (the caller's stays the caller's). What it leaves in
// `result` comes back to the caller. Returns the exit status.
using GatewayTask = std::function<int(const device_info& gateway, std::string& result)>;

// Calls `task` for every gateway, at most kFanOutLimit at once, each in a child process; a
// child that does not end within `limitMs`, or ends by a signal, is reported for its gateway
// with `failCode`. Returns the first gateway's failure (in the order of `gateways`), else 0;
// each task's result lands in `results` (by the gateways' places) when given.
int forEachGatewayAtOnce(const std::vector<device_info>& gateways, const GatewayTask& task,
                         int failCode, int limitMs, std::vector<std::string>* results = nullptr);

inline constexpr int kFanOutLimit = DEVICE_SLOTS;

}  // namespace vornet
