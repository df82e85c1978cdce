#include "tests/support/UdpReadiness.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace vtest {
namespace {

// Inodes of the sockets among the process's descriptors ("socket:[123]").
std::set<unsigned long> socketInodes(pid_t pid) {
  std::set<unsigned long> out;
  std::error_code ec;
  const std::string prefix = "socket:[";
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(prefix, 0) == 0) out.insert(std::stoul(target.substr(prefix.size())));
  }
  return out;
}

}  // namespace

bool holdsUdpPort(pid_t pid, std::uint16_t port) {
  std::set<unsigned long> mine = socketInodes(pid);
  // Between fork and exec a child still holds its parent's descriptors (and sees the parent's
  // namespace): a socket of this process does not make another one ready.
  if (pid != ::getpid())
    for (unsigned long inode : socketInodes(::getpid())) mine.erase(inode);
  if (mine.empty()) return false;
  // The table is the one of the process's network namespace: "sl local_address rem_address st
  // tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...", addresses as hex "IP:PORT".
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, st, queues, timer, retr, uid, timeout;
    unsigned long inode = 0;
    if (!(in >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode))
      continue;
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && mine.count(inode)) return true;
  }
  return false;
}

bool waitForUdpPort(pid_t pid, std::uint16_t port, std::chrono::milliseconds timeout) {
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (holdsUdpPort(pid, port)) return true;
    if (::kill(pid, 0) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return holdsUdpPort(pid, port);
}

}  // namespace vtest
