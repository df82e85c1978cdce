#include "core/firmware/UpgradeSequence.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "core/exchange/RxBuf.h"
#include "core/exchange/SetupExchange.h"
#include "link/Vornet_lib.h"

namespace {

constexpr int kNoneShown = 255;  // so that the first status is always shown

// The engine's flag that the gateway's request has come.
int clientAck() { return std::atomic_ref<int>(FW_Client_Ack).load(); }

std::string macText() {
  const std::uint8_t* m = ThisDevice_mem.protected_info.LAN_node_addr;
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return text;
}

}  // namespace

void UpgradeSequence::start() {
  exchange::clearFwStatusWord();
  m_cycle = 0;
  m_waited = 0;
  m_lastShown = kNoneShown;
  m_finalCode = 0;
  m_step = Step::CycleRest;
  cycleTop();
}

void UpgradeSequence::wait(Step then, int ms) {
  m_step = then;
  m_port.schedule(ms);
}

void UpgradeSequence::end(UpgradeEnd how) {
  m_step = Step::Idle;
  m_port.ended(how);
}

void UpgradeSequence::showStatus(int code) {
  if (std::optional<std::string> t = fwStatusText(code)) m_port.statusText(*t);
}

void UpgradeSequence::timerFired() {
  switch (m_step) {
    case Step::Idle:
      return;
    case Step::RequestWait:
      // The wait counts even when the request came during its last second.
      if (++m_waited >= kRequestWaits) {
        end(UpgradeEnd::NoRequest);
      } else if (clientAck() == 0) {
        wait(Step::RequestWait, kRequestWaitMs);
      } else {
        requestCame();
      }
      return;
    case Step::CycleRest:
      cycleTop();
      return;
    case Step::ProgramPause:
      // From here on a gateway in the registry has answered since the transfer.
      Del_deviceList();
      m_port.progressRange(0, kCycles);
      m_cycle = 0;
      m_engine.setStatus(FW_STATUS_PROGRAMMING);
      poll();
      return;
    case Step::PollReply:
      pollReplyDue();
      return;
  }
}

void UpgradeSequence::cycleTop() {
  m_port.cycleBegins();
  if (clientAck() == 0) {
    wait(Step::RequestWait, kRequestWaitMs);
    return;
  }
  requestCame();
}

void UpgradeSequence::requestCame() {
  const int code = m_engine.status();
  if (code == FW_STATUS_TRANSFER_DONE) m_port.transferCompleted();
  if (code != m_lastShown) {
    showStatus(code);
    m_lastShown = code;
  }
  if (code == FW_STATUS_PROGRAMMING_DONE) {
    m_finalCode = code;
    end(UpgradeEnd::Finished);
  } else if (code == FW_STATUS_TRANSFER_DONE) {
    wait(Step::ProgramPause, kProgramPauseMs);
  } else if (code == FW_STATUS_PROGRAMMING) {
    if (m_cycle >= kCycles)
      end(UpgradeEnd::NotBack);
    else
      poll();
  } else {
    wait(Step::CycleRest, kCycleRestMs);
  }
}

void UpgradeSequence::poll() {
  m_port.sendCommand(CMD_FW_STATUS);
  wait(Step::PollReply, kPollReplyMs);
}

void UpgradeSequence::pollReplyDue() {
  // Two devices answer as this gateway: neither status word says what the gateway did. A device
  // that answers the discovery as it from another address, while the gateway itself is still
  // programming, says nothing of it either.
  const exchange::Listed listed = exchange::selectedGatewayListed();
  if (exchange::fwStatusConflict() || listed == exchange::Listed::Conflict) {
    exchange::clearFwStatusWord();
    m_port.statusText("two devices answer as " + macText() + ": the firmware status is unknown");
    end(UpgradeEnd::Unknown);
    return;
  }
  const std::uint16_t word = exchange::fwStatusWord();
  if (word != 0) {
    m_port.progressSteps(kCycles - m_cycle);
    showStatus(word);
    m_engine.setStatus(word);
    exchange::clearFwStatusWord();
    m_finalCode = word;
    end(UpgradeEnd::Finished);
    return;
  }
  // Only the upgraded gateway's answer counts: on a shared LAN another PC's discovery fills the
  // registry with every gateway, including those that never went away.
  if (listed == exchange::Listed::Back) {
    m_engine.setStatus(FW_STATUS_PROGRAMMING_DONE);
    m_port.progressSteps(kCycles - m_cycle);
    m_cycle = kCycles;
    cycleTop();  // shows "Programming... Done" and ends
    return;
  }
  m_port.statusText("Programming is processing");
  m_port.sendCommand(CMD_DISCOVER);
  m_port.progressSteps(1);
  ++m_cycle;
  wait(Step::CycleRest, kCycleRestMs);
}
