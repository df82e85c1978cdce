/*
 * Talks to gateways over one setup socket: a request goes out, the platform's event loop runs for
 * a set time, and the replies are read from what arrived meanwhile. Replies reach windowProc,
 * which passes socket events to m_setup and stores session tables while sessions() is collecting.
 * The target gateway and its record travel through the shared buffers ThisDevice_mem and
 * devCfg_mem, so each exchange must finish before the next one fills them. open() has to succeed
 * before any request, and close() reports requests that found no route. The text helpers turn
 * names and addresses into printable form.
 */
#include "cli/vornet/GatewayLink.h"
#include "cli/vornet/Json.h"

#include <cstdio>
#include <cstring>

#include "config/ConfigValues.h"
#include "config/TextEncoding.h"
#include "core/exchange/ExchangeTiming.h"
#include "core/exchange/RxBuf.h"
#include "link/NetInterfaces.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

namespace vornet {

namespace {

// The pace and the re-send counts come from the exchange constants; only the settle time after a
// read is set here.
constexpr plat::Millis kDiscoveryPeriodMs = exchange::kFindDiscoveryMs;
constexpr plat::Millis kRetryPeriodMs = exchange::kConfigRetryMs;
constexpr plat::Millis kReadSettleMs = 100;
constexpr int kReadResends = exchange::kGetConfigResends;
constexpr int kWriteResends = exchange::kSetConfigResends;
constexpr plat::Millis kRediscoveryPeriodMs = exchange::kRediscoveryPauseMs;
constexpr int kRediscoveryAttempts = exchange::kRediscoveryAttempts;

bool sameMac(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 6) == 0; }

// The condition never holds, so this lasts the full time. It runs the dispatcher instead of
// sleeping because replies are handled by window messages; a plain sleep would leave them
// unhandled until afterwards.
void pause(plat::Millis ms) {
  plat::runUntil([] { return false; }, ms);
}

// The list is sized for every slot first, then cut to the count that copyDeviceList returns, so no
// blank entries reach the callers.
std::vector<device_info> registry() {
  std::vector<device_info> list(DEVICE_SLOTS);
  list.resize(static_cast<std::size_t>(copyDeviceList(list.data(), DEVICE_SLOTS)));
  return list;
}

}  // namespace

// Six pairs of digits and five colons make 17 characters, and the terminator fills the 18th.
std::string macText(const std::uint8_t* m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return buf;
}

bool parseMac(const std::string& s, std::uint8_t out[6]) {
  unsigned v[6];
  char tail;
  // The separators are matched but not counted, and the final %c matches only when something
  // follows the sixth number. "00-50-BA-00-00-01" therefore gives 6 and passes, while the same
  // text with an "x" behind it gives 7 and fails.
  if (std::sscanf(s.c_str(), "%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%c", &v[0], &v[1],
                  &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  // %x also takes longer numbers, such as 1FF, so each one is checked against a byte. A failure
  // here may leave the first bytes of out already written; out counts only when the result is
  // true.
  for (int i = 0; i < 6; ++i) {
    if (v[i] > 255) return false;
    out[i] = static_cast<std::uint8_t>(v[i]);
  }
  return true;
}

std::string ipText(const std::uint8_t* a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

// The alias may fill its array with no terminator, so strnlen bounds the length by the field's
// size.
std::string aliasText(const device_info& d) {
  return text::toUtf8(
      std::string(d.sys.device_alias, strnlen(d.sys.device_alias, sizeof d.sys.device_alias)));
}

std::string terminalText(const std::string& s) {
  // Printable characters pass, UTF-8 included; C0 and C1 controls, DEL and bytes that are not
  // UTF-8 are written as \xNN, so that a name cannot drive the terminal.
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char buf[8];
    // Quotes and backslashes are escaped too, so a name that literally contains \x41 prints as
    // \\x41 and cannot be mistaken for an escaped byte.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the length of the sequence. Continuation bytes and the overlong leads C0
    // and C1 get 0, which sends them to the byte escape below.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // Leads from F5 up would encode beyond U+10FFFF, the end of Unicode.
    if (c >= 0xF5) n = 0;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte tells a control from a
    // printable character such as C2 A0.
    const bool c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    bool whole = n > 0 && i + n <= s.size() && !c1;
    for (std::size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    // A well-formed sequence must also be accepted by text::fromUtf8; otherwise its bytes are
    // escaped one at a time.
    if (whole && text::fromUtf8(s.substr(i, n))) {
      out.append(s, i, n);
      i += n;
      continue;
    }
    if (c1) {  // a C1 control: its code point
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i + 1]));
      out += buf;
      i += 2;
      continue;
    }
    // Only one byte is consumed, so scanning resumes at the next one: a cut-off E2 82 becomes
    // \xe2\x82 and the text after it is still read normally.
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
    ++i;
  }
  return out;
}

std::string gatewayLabel(const device_info& d) {
  return terminalText(aliasText(d)) + " (" + macText(d.protected_info.LAN_node_addr) + ")";
}

GatewayLink::GatewayLink() {
  m_setup.setErrorReport([] { std::fprintf(stderr, "vornet: Async Datagram error!\n"); });
}

GatewayLink::~GatewayLink() { close(); }

// The reason goes through report().fail, so it reaches stderr and, under --json, the document as
// well, with code 3.
bool portUsable(bool tftp) {
  char why[256] = {};
  if ((tftp ? tftpPortProblem(why, sizeof why) : setupPortProblem(why, sizeof why)) == kReasonNone)
    return true;
  report().fail(3, why);
  return false;
}

// The port check comes after the socket is opened, and a failed check closes it again, so a false
// result leaves no socket open.
bool GatewayLink::open() {
  if (!m_setup.open()) return false;
  if (portUsable()) return true;
  m_setup.close();
  return false;
}

// The unrouted requests are asked for before the socket closes. The isOpen test keeps the
// destructor from repeating the warning after an explicit close().
void GatewayLink::close() {
  char why[160] = {};
  if (m_setup.isOpen() && unroutedRequests(why, sizeof why) > 0)
    std::fprintf(stderr, "vornet: %s\n", why);
  m_setup.close();
}

plat::LRESULT GatewayLink::windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (msg == WM_SETUP_SOCKET) {
    m_setup.onNotification(wParam, lParam);
  } else if (msg == WM_SESSION_TABLE && m_collectSessions) {
    // Copied at once: the next reply overwrites the shared buffer.
    std::uint8_t table[rules::SESSION_TABLE_BUFFER];
    exchange::copySessionTable(table, sizeof table);
    // Rows pile up over the tables of one sessions() call, while the summary is replaced by that
    // of the latest table. The counters go into every call and are reset only when sessions()
    // starts.
    rules::SessionAppend added = rules::appendSessionTable(table, static_cast<long>(wParam),
                                                           static_cast<long>(lParam), m_counters);
    m_rows.insert(m_rows.end(), added.rows.begin(), added.rows.end());
    m_summary = added.summary;
    ++m_tables;
  } else if (msg == plat::WM_TIMER) {
    // Killing the timer on its first message makes every timer of this window fire once.
    plat::killTimer(this, static_cast<plat::UINT>(wParam));
  }
  return 0;
}

// Emptying the list first keeps answers from an earlier search out of the result. Each round waits
// one period, and a last 400 ms lets late answers to the final request in: three rounds at 200 ms
// take about one second.
std::vector<device_info> GatewayLink::discover(int rounds) {
  Del_deviceList();
  for (int i = 0; i < rounds; ++i) {
    m_setup.sendCommand(CMD_DISCOVER, false);
    pause(kDiscoveryPeriodMs);
  }
  pause(400);
  char full[96] = {};
  if (deviceListIncomplete(full, sizeof full)) std::fprintf(stderr, "vornet: %s\n", full);
  return registry();
}

// The result and m_readConflicts both have one place per gateway, in the order given, so the same
// index serves readConflict().
std::vector<std::optional<Configuration>> GatewayLink::readConfigs(
    const std::vector<device_info>& gateways, const ProgressFn& progress) {
  std::vector<std::optional<Configuration>> out(gateways.size());
  m_readConflicts.assign(gateways.size(), {});
  int done = 0;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    // The library files a configuration only from the gateway in ThisDevice_mem, so the
    // gateways are asked one after the other.
    ThisDevice_mem = gateways[i];
    const bool answered =
        sendUntilAnswered(exchange::CmdSlot::GetConfig, CMD_GET_CONFIG, kReadResends);
    // A device that copies the gateway's MAC answers too: its answer comes close behind (or
    // ahead of) the gateway's, and only both together show that neither can be trusted.
    if (answered) pause(kReadSettleMs);
    // The conflict is tested before the answer, so two disagreeing devices leave a reason behind
    // and not just an empty record.
    if (std::optional<std::string> c = m_setup.conflict()) {
      m_readConflicts[i] = *c;
      continue;
    }
    if (!answered) continue;
    Configuration c;
    // devCfg_mem is overwritten by the next gateway's answer, so the record is copied out before
    // the loop goes on.
    std::memcpy(&c, devCfg_mem, sizeof c);
    out[i] = c;
    // Only records that were read are counted: with three gateways and one silent, progress ends
    // at 2 of 3.
    if (progress) progress(++done, static_cast<int>(gateways.size()), gateways[i]);
  }
  return out;
}

// An index out of range gives the static empty string, so a reference can be returned in either
// case. The next readConfigs() replaces the strings, so copy one that must outlive it.
const std::string& GatewayLink::readConflict(std::size_t i) const {
  static const std::string kNone;
  return i < m_readConflicts.size() ? m_readConflicts[i] : kNone;
}

// The slot holds the number of re-sends left until an answer turns it into kAnswered. With resends
// = 2 the command goes out three times at most: the count runs 2, 1, 0, and the wait that ends at
// 0 returns false.
bool GatewayLink::sendUntilAnswered(exchange::CmdSlot slot, std::uint8_t command, int resends) {
  // The count is stored before the command goes out; storing it afterwards could wipe out the mark
  // of an answer.
  m_setup.state(slot) = resends;
  m_setup.sendCommand(command, true);
  for (;;) {
    plat::runUntil([&] { return m_setup.state(slot) == exchange::kAnswered; }, kRetryPeriodMs);
    // This is a reference, so the decrement below changes the slot itself. kAnswered is compared
    // first so that it is not read as a count.
    std::int32_t& left = m_setup.state(slot);
    if (left == exchange::kAnswered) return true;
    if (left < 1) return false;
    --left;
    m_setup.sendCommand(command, true);
  }
}

// sendCommand takes no record, so the target and the record are put into the shared buffers before
// the first send; they must stay unchanged through the re-sends.
bool GatewayLink::writeConfig(const device_info& gateway, const Configuration& record) {
  ThisDevice_mem = gateway;
  std::memcpy(devCfg_mem, &record, sizeof record);
  return sendUntilAnswered(exchange::CmdSlot::SetConfig, CMD_SET_CONFIG, kWriteResends);
}

bool GatewayLink::factoryReset(const device_info& gateway) {
  ThisDevice_mem = gateway;
  return sendUntilAnswered(exchange::CmdSlot::FactoryReset, CMD_FACTORY_RESET, kWriteResends);
}

// Everything collected by an earlier call is cleared before the requests go out. The caller's rows
// and summary are overwritten even when the result is false, and a table without rows still counts
// as an answer.
bool GatewayLink::sessions(const device_info& gateway, int waitMs,
                           std::vector<rules::SessionRow>& rows, std::string& summary) {
  ThisDevice_mem = gateway;
  m_collectSessions = true;
  m_tables = 0;
  m_counters = {};
  m_rows.clear();
  m_summary.clear();
  for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{0}}) {  // TCP, then UDP
    std::uint8_t request[16] = {};
    Set_Header(reinterpret_cast<Setup_Header*>(request), 1);
    // The command and the table kind are written after Set_Header has filled in the header.
    request[offsetof(Setup_Header, command)] = CMD_SESSION_LIST;
    request[12] = kind;
    m_setup.send(request, static_cast<int>(sizeof request), plat::net::ADDR_BROADCAST);
  }
  // The full time is waited out even when tables arrive early, as nothing here tells which one is
  // the last.
  pause(waitMs);
  m_collectSessions = false;
  rows = m_rows;
  summary = m_summary;
  return m_tables > 0;
}

// Each entry of macs must hold at least six bytes, since sameMac reads that many. With an empty
// macs the initial silence is still kept, but no discovery is sent.
std::vector<device_info> GatewayLink::waitForReturn(
    const std::vector<std::vector<std::uint8_t>>& macs, int seconds, const ProgressFn& progress) {
  pause(static_cast<plat::Millis>(seconds) * 1000);
  // The list is emptied after the silence, so a gateway seen before its restart does not count as
  // returned.
  Del_deviceList();
  std::vector<std::optional<device_info>> found(macs.size());
  int done = 0;
  for (int attempt = 0; attempt < kRediscoveryAttempts && done < static_cast<int>(macs.size());
       ++attempt) {
    m_setup.sendCommand(CMD_DISCOVER, false);
    pause(kRediscoveryPeriodMs);
    for (const device_info& d : registry()) {
      for (std::size_t i = 0; i < macs.size(); ++i) {
        // The list is not emptied between attempts, so gateways found earlier turn up again; this
        // skip counts each of them once.
        if (found[i] || !sameMac(d.protected_info.LAN_node_addr, macs[i].data())) continue;
        found[i] = d;
        ++done;
        if (progress) progress(done, static_cast<int>(macs.size()), d);
      }
    }
  }
  std::vector<device_info> out;
  for (const auto& f : found)
    if (f) out.push_back(*f);
  return out;
}

}  // namespace vornet
