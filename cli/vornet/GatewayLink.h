#pragma once
// vornet's setup exchange with the gateways it acts on: discovery, configuration reads (in
// parallel, on one setup socket), writes and factory resets with their re-sends, and the wait
// for a gateway that restarts, on one setup socket. Built on exchange::SetupExchange and the
// library's exported buffers; nothing here speaks the protocol itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "core/exchange/SetupExchange.h"
#include "core/monitors/SessionTable.h"
#include "link/Vornet_lib.h"
#include "platform/Window.h"

namespace vornet {

std::string macText(const std::uint8_t* mac);
// "00:50:BA:00:00:01" or with '-'; false when it is not six hexadecimal bytes.
bool parseMac(const std::string& text, std::uint8_t out[6]);
std::string ipText(const std::uint8_t* networkOrder);
std::string aliasText(const device_info& d);
// "NAME (MAC)", for messages; the name escaped so that it cannot drive a terminal.
std::string gatewayLabel(const device_info& d);
// A name for a terminal: '"' and '\\' behind a backslash, bytes outside printable ASCII as
// \xNN, so that a rogue's name cannot drive the terminal.
std::string terminalText(const std::string& s);

// After a setup socket opened: false, with the reason on stderr, when port 777 could not be
// bound (then nothing would ever answer). `tftp` checks port 69's request socket instead.
bool portUsable(bool tftp = false);

// Called with (done, total) as gateways finish a step.
using ProgressFn = std::function<void(int done, int total, const device_info& gateway)>;

class GatewayLink : public plat::Window {
 public:
  GatewayLink();
  ~GatewayLink() override;

  bool open();
  void close();

  // Broadcasts `rounds` discoveries 200 ms apart (after emptying the registry) and returns the
  // gateways that answered, in the order of their answers.
  std::vector<device_info> discover(int rounds);

  // Reads every gateway's record, one after the other: CMD_GET_CONFIG, re-sent every 200 ms
  // while unanswered, 8 re-sends at most (as the main view reads one). Unanswered gateways
  // stay empty.
  std::vector<std::optional<Configuration>> readConfigs(const std::vector<device_info>& gateways,
                                                        const ProgressFn& progress);
  // After readConfigs: "two devices answer as MAC" for a gateway (by its place in `gateways`)
  // whose read two devices answered differently; its record is left empty. "" for the others.
  const std::string& readConflict(std::size_t i) const;

  // CMD_SET_CONFIG with `record`, re-sent twice 200 ms apart while unacknowledged (as the main
  // view writes one). True when the gateway acknowledged.
  bool writeConfig(const device_info& gateway, const Configuration& record);
  // CMD_FACTORY_RESET, sent once and its acknowledgement awaited for up to 1 s (re-sent twice).
  bool factoryReset(const device_info& gateway);

  // The restart wait: `seconds` of silence, then discoveries every 500 ms, 86 attempts at most,
  // until every gateway of `macs` answers again. Returns the gateways found again (their new
  // discovery entries), in the order of `macs`; missing ones are absent.
  std::vector<device_info> waitForReturn(const std::vector<std::vector<std::uint8_t>>& macs,
                                         int seconds, const ProgressFn& progress);

  // The NAT session tables of one gateway, TCP then UDP, asked for as the Sessions List dialog
  // asks and appended by its rules; the tables that arrive within `waitMs`. False when none did.
  bool sessions(const device_info& gateway, int waitMs, std::vector<rules::SessionRow>& rows,
                std::string& summary);

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

 private:
  bool sendUntilAnswered(exchange::CmdSlot slot, std::uint8_t command, int resends);

  exchange::SetupExchange m_setup{this};
  // The session tables being collected, while sessions() runs.
  bool m_collectSessions = false;
  std::vector<std::string> m_readConflicts;
  int m_tables = 0;
  rules::SessionCounters m_counters;
  std::vector<rules::SessionRow> m_rows;
  std::string m_summary;
};

}  // namespace vornet
