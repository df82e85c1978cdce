#pragma once

// A private LAN of network namespaces for tests, built by tools/vlan:
//   bridge namespace  vn-RUN-br (bridge br0)
//   PC                vn-RUN-pc   192.168.0.200/24
//   gateway host k    vn-RUN-gwk  192.168.0.k/24   (k = 1 .. gateways)
// Limited broadcasts (255.255.255.255) flow only on that LAN; the host's own namespace is never
// touched. Typical use:
//
//   std::string why;
//   if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
//   VirtualLan lan(2);
//   ASSERT_TRUE(lan.ok()) << lan.error();
//   pid_t gw = lan.spawn("gw1", {lan.binary("gatewayd"), "--index", "1"});
//   int fd = lan.udpSocket("pc", 777);          // a socket living in the PC namespace
//   ...                                         // ~VirtualLan kills what it spawned, tears down

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class VirtualLan {
 public:
  // Brings up a run with a unique id (pid + counter) and `gateways` gateway hosts.
  explicit VirtualLan(int gateways);

  // A multi-homed PC (tools/vlan up2): eth0 10.1.0.200/24 on one bridge with gateway hosts
  // gw1..gwA (10.1.0.k), eth1 192.168.7.200/24 on a second bridge with gw(A+1)..gw(A+B)
  // (192.168.7.k). The PC has no broadcast route, and a default route via eth0 only when
  // defaultRoute is set.
  struct TwoLans {
    int gatewaysA = 1;
    int gatewaysB = 1;
    bool defaultRoute = true;
  };
  explicit VirtualLan(const TwoLans& lans);
  // A PC with three interfaces (tools/vlan up3): as TwoLans, and eth2 172.16.9.200/24 on a third
  // bridge with gw(A+B+1)..gw(A+B+C) (172.16.9.k).
  struct ThreeLans {
    int gatewaysA = 1;
    int gatewaysB = 1;
    int gatewaysC = 1;
    bool defaultRoute = true;
  };
  explicit VirtualLan(const ThreeLans& lans);
  // The dotted address of a host in this run's topology (address() for a single LAN); for two
  // or three LANs "pc" is the PC's eth0 address, "pc1" its eth1 and "pc2" its eth2 address.
  std::string hostAddress(const std::string& host) const;
  // The same in network byte order.
  uint32_t hostAddressN(const std::string& host) const;
  // One more interface `ifName` (addr/24) of `host` (a namespace created when it is missing) on
  // the bridge `bridge` ("br1", created when missing): e.g. a second LAN of a single-LAN PC.
  bool attach(const std::string& host, const std::string& ifName, const std::string& addr,
              const std::string& bridge);
  // Kills every process spawned through this object, then deletes the namespaces.
  ~VirtualLan();
  VirtualLan(const VirtualLan&) = delete;
  VirtualLan& operator=(const VirtualLan&) = delete;

  // True when this process can build a virtual LAN (root, `ip netns`, veth, bridge); otherwise
  // false with a sentence saying why, for GTEST_SKIP().
  static bool available(std::string* whyNot);

  // Whether the constructor brought the LAN up, and if not, what tools/vlan said.
  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }

  const std::string& runId() const { return m_run; }
  int gateways() const { return m_gateways; }

  // "vn-RUN-HOST" for HOST = "br", "pc", "gw1", ...
  std::string nsName(const std::string& host) const;
  // "gw" + k.
  static std::string gatewayHost(int k);
  // Dotted LAN address of a host: "192.168.0.200" for "pc", "192.168.0.k" for "gwk".
  static std::string address(const std::string& host);
  // The same, as a number in network byte order (for sockaddr_in).
  static uint32_t addressN(const std::string& host);

  // Moves the calling thread into the host's namespace (setns is per thread): sockets created
  // afterwards live there. leave() returns the thread to the namespace it was in before.
  void enter(const std::string& host);
  void leave();

  // A UDP socket created inside the host's namespace by a short-lived thread, optionally bound
  // to 0.0.0.0:bindPort (SO_REUSEADDR) and with SO_BROADCAST. Returns -1 on failure. The socket
  // keeps its namespace whichever thread uses it later; the caller closes it.
  int udpSocket(const std::string& host, uint16_t bindPort = 0, bool broadcast = true) const;

  // Starts argv[0] (a path) inside the host's namespace; stdout and stderr go to logFile when
  // given (appended), else they are inherited. Returns the pid or -1.
  pid_t spawn(const std::string& host, const std::vector<std::string>& argv,
              const std::string& logFile = "");
  // Starts gatewayd --index k [extra...] on host "gwk" and returns once it has bound the setup
  // port (a probe that sends nothing); -1 when it did not start or bind within 5 s.
  pid_t startGateway(int k, const std::vector<std::string>& extra = {},
                     const std::string& logFile = "");
  // Sends sig to a spawned process.
  bool kill(pid_t pid, int sig = 15) const;
  // Waits for a spawned process; returns its exit status (128 + signal when killed), or -1 when
  // it is still running after `timeout`.
  int wait(pid_t pid, std::chrono::milliseconds timeout);
  // Stops a spawned process: SIGTERM, then SIGKILL after 2 s; returns its exit status.
  int stop(pid_t pid);
  // Runs argv in the host's namespace to its end (killed after `timeout`), collecting stdout
  // into *out (if given) and stderr into *err (if given). Returns the exit status, -1 on
  // timeout or failure to start.
  int run(const std::string& host, const std::vector<std::string>& argv, std::string* out,
          std::chrono::milliseconds timeout, std::string* err = nullptr);

  // Path of a program of this build (from $VORNET_BIN, else the build's bin folder).
  static std::string binary(const std::string& name);
  // Path of tools/vlan.
  static std::string vlanScript();

 private:
  std::string m_run;
  int m_gateways = 0;
  int m_gatewaysA = -1;  // gateways on the first LAN of a TwoLans run, -1 for a single LAN
  int m_gatewaysB = -1;  // on the second LAN of a ThreeLans run, -1 otherwise
  bool m_ok = false;
  std::string m_error;
  int m_homeNs = -1;  // namespace of the thread that called enter(), for leave()
  std::vector<pid_t> m_children;
};
