/*
 * Drives the exchanges with the gateways as a state machine fed by commands, posted messages and
 * timer ticks. Starting an exchange loads its reply counter, sets its timer and sends the first
 * request; each later tick either counts down and sends again or ends the exchange. A
 * configuration read remembers its command in m_pendingCommand, which picks the next step once the
 * record is there. Configuration writes and factory resets both finish in waitForRestart(), which
 * hands over to a new discovery.
 */
#include "core/sequencer/CommandSequencer.h"

#include "core/exchange/ExchangeTiming.h"
#include "core/exchange/SetupExchange.h"
#include "core/sequencer/CommandIds.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"

namespace {

using exchange::kConfigRetryMs;
using exchange::kFactoryResetResends;
using exchange::kFactoryResetRetryMs;
using exchange::kFindDiscoveryMs;
using exchange::kFindDiscoveryResends;
using exchange::kGetConfigResends;
using exchange::kResetRestartSeconds;
using exchange::kSetConfigResends;
using exchange::kStartupDiscoveryMs;
using exchange::kStartupDiscoveryResends;
using exchange::kWriteRestartSeconds;

constexpr int slot(exchange::CmdSlot s) { return static_cast<int>(s); }
constexpr int kDiscoverySlot = slot(exchange::CmdSlot::Discovery);
constexpr int kGetConfigSlot = slot(exchange::CmdSlot::GetConfig);
constexpr int kSetConfigSlot = slot(exchange::CmdSlot::SetConfig);
constexpr int kFactoryResetSlot = slot(exchange::CmdSlot::FactoryReset);

const char kSavingText[] = "Device Saving ... Please wait for a while ...";

}  // namespace

// With findDeviceToo false the Find Device button keeps whatever state it has.
void CommandSequencer::enableDeviceButtons(bool enable, bool findDeviceToo) {
  for (unsigned id : cmd::kDeviceButtons)
    if (findDeviceToo || id != cmd::FindDevice) m_port.enableButton(id, enable);
}

// ---- discovery ----

void CommandSequencer::discover(int rounds, unsigned periodMs) {
  // rounds counts the repeats after the first request: with 2, requests go out at once and at the
  // first two ticks, and the third tick judges the result.
  m_cmdState[kDiscoverySlot] = rounds;
  m_discovering = true;
  m_port.setTimer(TIMER_DISCOVERY, periodMs);
  m_port.send(CMD_DISCOVER, false);
}

void CommandSequencer::startupDiscovery() {
  discover(kStartupDiscoveryResends, kStartupDiscoveryMs);
}

void CommandSequencer::findDevice() {
  commandStarting();
  if (!m_port.closeSocket()) return;
  enableDeviceButtons(false, true);
  // Emptied before the first request goes out, because discoveryTick() tells success from failure
  // by whether the registry is still empty.
  m_port.clearRegistry();
  m_port.openSocket();
  // Chosen again while its discovery runs, it restarts the rounds under the same cursor.
  if (!m_discoveryCursor) {
    m_port.beginWaitCursor();
    m_discoveryCursor = true;
  }
  discover(kFindDiscoveryResends, kFindDiscoveryMs);
}

void CommandSequencer::discoveryTick() {
  const bool empty = m_port.registryEmpty();
  m_port.clearList();
  if (m_cmdState[kDiscoverySlot] > 0) {
    --m_cmdState[kDiscoverySlot];
    m_port.send(CMD_DISCOVER, false);
    m_port.restoreWaitCursor();
    return;
  }
  // The state is settled before the message box below can open, so a Find Device chosen from then
  // on begins a wait cursor of its own. The local copy is false after a startup discovery, which
  // began no cursor here.
  m_discovering = false;
  const bool cursor = m_discoveryCursor;
  m_discoveryCursor = false;
  if (m_cmdState[kDiscoverySlot] == 0 && !empty) {
    if (cursor) m_port.endWaitCursor();
    m_port.killTimer(TIMER_DISCOVERY);
    m_port.closeSocket();
    m_port.listReady();
    enableDeviceButtons(true, true);
    // A flood of answers fills the 30 slots: the list shown may miss a gateway.
    char full[96] = {};
    deviceListIncomplete(full, sizeof full);
    m_port.setStatusText(full);
  } else {
    m_port.killTimer(TIMER_DISCOVERY);
    m_port.closeSocket();
    if (cursor) m_port.endWaitCursor();
    // Only Find Device comes back; after a search that found nothing, the other buttons stay as
    // findDevice() left them.
    m_port.enableButton(cmd::FindDevice, true);
    m_port.showNotFoundReason();
    m_port.messageBox("Not Found", "Find Device", plat::Icon::Exclamation, plat::Buttons::Ok);
  }
}

// ---- configuration read, sheet, write ----

void CommandSequencer::commandStarting() {
  if (!m_reading) return;
  m_reading = false;
  m_port.killTimer(TIMER_GET_CONFIG);
  m_port.closeSocket();
}

// Each step that returns false abandons the command before anything is sent. The command id is
// stored first, but it takes effect only when getConfigTick() sees the read end.
void CommandSequencer::readConfiguration(unsigned commandId) {
  commandStarting();
  m_pendingCommand = commandId;
  if (!m_port.closeSocket()) return;
  if (!m_port.selectDevice(true)) return;
  if (!m_port.promptLogin()) return;
  if (!m_port.lookUpEntry()) return;
  startRead();
}

void CommandSequencer::startRead() {
  m_port.openSocket();
  // Loaded before the send, since a reply marks this same counter and a later assignment could
  // wipe out the mark.
  m_cmdState[kGetConfigSlot] = kGetConfigResends;
  m_reading = true;
  m_port.setTimer(TIMER_GET_CONFIG, kConfigRetryMs);
  m_port.send(CMD_GET_CONFIG, true);
}

// A counter above 0 means no reply yet, exactly 0 means the repeats are used up, and below 0 means
// the record has arrived. Starting from 2, two ticks send again and the third gives up. A reply is
// acted on only at the next tick.
void CommandSequencer::getConfigTick() {
  if (m_cmdState[kGetConfigSlot] > 0) {
    --m_cmdState[kGetConfigSlot];
    m_port.send(CMD_GET_CONFIG, true);
    return;
  }
  // Stopped before any dialog below opens, so that no further tick of this read runs behind it.
  m_reading = false;
  m_port.killTimer(TIMER_GET_CONFIG);
  m_port.closeSocket();
  if (m_cmdState[kGetConfigSlot] == 0) {
    // The read was only for the reset's backup: the reset itself stays possible.
    if (m_pendingCommand == cmd::FactoryReset) {
      if (m_port.resetWithoutBackup()) sendFactoryReset();
      return;
    }
    m_port.messageBox("No response!", "Command Timeout", plat::Icon::Exclamation,
                      plat::Buttons::Ok);
    return;
  }
  // Comes before the switch so that the record is kept as read, before the sheet or a restore can
  // change it.
  m_port.configurationArrived();
  switch (m_pendingCommand) {
    case cmd::BackUpConfig:
      m_port.backUpToFile();
      break;
    case cmd::RestoreConfig:
      if (m_port.chooseRestore()) writeConfiguration();
      break;
    case cmd::FactoryReset:
      if (m_port.backUpBeforeWrite()) sendFactoryReset();
      break;
    case cmd::Configure:
      // Posted rather than called, so the sheet opens from its own message after this tick has
      // returned; configureReady() carries on from there.
      m_port.post(WM_CONFIGURE_READY);
      break;
    case cmd::WanIp:
      m_port.post(WM_DATA_READY);
      break;
    case cmd::SaveToFile:
      m_port.saveToFile();
      break;
    default:
      break;
  }
}

void CommandSequencer::configureReady() {
  if (!m_port.openConfigureSheet()) return;
  writeConfiguration();
}

// The normal Save path, for the sheet and for a restore: backup, CMD_SET_CONFIG, restart wait.
void CommandSequencer::writeConfiguration() {
  // Asked before the socket is touched: a refusal here ends the command with nothing sent to the
  // gateway.
  if (!m_port.backUpBeforeWrite()) return;
  if (!m_port.closeSocket()) return;
  m_port.openSocket();
  m_cmdState[kSetConfigSlot] = kSetConfigResends;
  m_port.setTimer(TIMER_SET_CONFIG, kConfigRetryMs);
  m_port.send(CMD_SET_CONFIG, true);
}

// Unlike getConfigTick(), this does not tell a marked counter from an exhausted one.
void CommandSequencer::setConfigTick() {
  if (m_cmdState[kSetConfigSlot] >= 1) {
    enableDeviceButtons(false, false);
    --m_cmdState[kSetConfigSlot];
    m_port.send(CMD_SET_CONFIG, true);
    return;
  }
  // Acknowledged, or three sends unanswered: either way the gateway is given its time to save.
  m_port.killTimer(TIMER_SET_CONFIG);
  m_port.closeSocket();
  waitForRestart(kWriteRestartSeconds);
}

// ---- factory reset ----

void CommandSequencer::factoryReset() {
  commandStarting();
  if (!m_port.selectDevice(true)) return;
  m_port.startDeviceAction(kDeviceActionFactoryReset);
}

// The question to the operator is asked here, and nothing is sent before it is answered with Ok.
void CommandSequencer::factoryResetConfirmed() {
  if (!m_port.closeSocket()) return;
  if (m_port.messageBox("You will lose setting of this device.", "Factory Reset",
                        plat::Icon::Exclamation, plat::Buttons::OkCancel) != plat::Answer::Ok)
    return;
  if (!m_port.lookUpEntry()) return;
  if (m_port.readsBeforeReset()) {  // the record is read for its backup, then reset
    // Makes getConfigTick() continue with the reset, whether the read succeeds or times out.
    m_pendingCommand = cmd::FactoryReset;
    startRead();
    return;
  }
  sendFactoryReset();
}

// The request goes out once and the restart wait follows directly, without looking for an
// acknowledgement; the timer's first tick merely kills it.
void CommandSequencer::sendFactoryReset() {
  m_port.openSocket();
  m_cmdState[kFactoryResetSlot] = kFactoryResetResends;
  m_port.setTimer(TIMER_FACTORY_RESET, kFactoryResetRetryMs);
  m_port.send(CMD_FACTORY_RESET, true);
  m_port.clearList();
  enableDeviceButtons(false, false);
  waitForRestart(kResetRestartSeconds);
}

// ---- restart wait ----

void CommandSequencer::waitForRestart(int seconds) {
  if (!m_port.closeSocket()) return;
  m_port.clearList();
  // The emptied list has to be painted now, because restartWait() blocks the window thread.
  m_port.repaintView();
  enableDeviceButtons(false, true);
  m_port.clearRegistry();
  m_port.openSocket();
  m_port.setStatusText(kSavingText);
  // Still showing when this function returns; waitCursorMessage() takes it down on a nonzero
  // value.
  m_port.beginWaitCursor();
  m_port.restartWait(seconds);
  m_port.startRediscovery();
}

void CommandSequencer::waitCursorMessage(int end) {
  if (end == 0) {
    m_port.restoreWaitCursor();
  } else {
    m_port.endWaitCursor();
    // Replaces the saving text set by waitForRestart().
    m_port.setStatusText("  ");
  }
}

void CommandSequencer::timer(unsigned id) {
  switch (id) {
    case TIMER_DISCOVERY:
      discoveryTick();
      break;
    case TIMER_GET_CONFIG:
      getConfigTick();
      break;
    case TIMER_SET_CONFIG:
      setConfigTick();
      break;
    default:  // TIMER_FACTORY_RESET ends at its first tick
      m_port.killTimer(id);
      break;
  }
}
