#pragma once
// The main view's exchanges with the gateways, as decisions without I/O: discovery, the
// configuration read before Configure, WAN IP and Save Configure To File, the sheet and the
// configuration write, the factory reset and the restart wait. Commands and timer ticks come in
// through its functions, the reply counters are the cmdState array of the view's setup exchange
// (the library marks them), and everything it does goes out through the SequencerPort it was
// handed. Window thread
// only; no Qt, so that its tests run in every configuration.
#include <cstdint>
#include <string>

#include "platform/Ui.h"

// What the sequencer asks of the view that hosts it.
class SequencerPort {
 public:
  virtual ~SequencerPort() = default;

  // The view's setup socket. closeSocket() is false when the socket could not be closed.
  virtual bool closeSocket() = 0;
  virtual void openSocket() = 0;
  // A request on the view's socket, to every gateway or addressed to the selected one.
  virtual void send(std::uint8_t command, bool addressed) = 0;

  virtual void setTimer(unsigned id, unsigned periodMs) = 0;
  virtual void killTimer(unsigned id) = 0;
  virtual void post(unsigned msg) = 0;
  virtual plat::Answer messageBox(const std::string& text, const std::string& caption,
                                  plat::Icon icon, plat::Buttons buttons) = 0;

  // The device list and the registry behind it.
  virtual void clearList() = 0;
  virtual bool registryEmpty() = 0;
  virtual void clearRegistry() = 0;  // slots freed and the list emptied
  virtual void listReady() = 0;      // fill the list from the registry, the first one selected
  virtual void repaintView() = 0;

  // The frame.
  virtual void enableButton(unsigned id, bool enable) = 0;
  virtual void setStatusText(const std::string& text) = 0;
  // Beside "Not Found": why nothing answered (status text), when the library knows it.
  virtual void showNotFoundReason() {}
  virtual void beginWaitCursor() = 0;
  virtual void restoreWaitCursor() = 0;
  virtual void endWaitCursor() = 0;

  // The steps that need the view's widgets. selectDevice() and lookUpEntry() have said why
  // when they return false; promptLogin() is false when the operator cancelled.
  virtual bool selectDevice(bool withAddress) = 0;
  virtual bool promptLogin() = 0;
  virtual bool lookUpEntry() = 0;
  virtual bool openConfigureSheet() = 0;  // true: left with Save
  virtual void saveToFile() = 0;
  virtual void startDeviceAction(int action) = 0;  // the worker posts WM_DEVICE_ACTION
  // Backups and restores of whole records. A configuration has arrived in devCfg_mem (kept as
  // the backup of a later write); the backup is saved right before CMD_SET_CONFIG (false: no
  // write); the record is saved to a file the operator picks; a saved record is chosen, its
  // differences confirmed and put into devCfg_mem (true: write it).
  virtual void configurationArrived() {}
  virtual bool backUpBeforeWrite() { return true; }
  virtual void backUpToFile() {}
  virtual bool chooseRestore() { return false; }
  // True: a factory reset first reads the record (pending command Factory Reset) so that it is
  // backed up before the reset is sent; a read without answer ends with "No response!".
  virtual bool readsBeforeReset() { return false; }
  // That read went unanswered: true sends the reset without a backup (the operator agreed).
  virtual bool resetWithoutBackup() { return false; }

  // Blocks the window thread for `seconds`, repainting the frame once a second.
  virtual void restartWait(int seconds) = 0;
  virtual void startRediscovery() = 0;
};

class CommandSequencer {
 public:
  static constexpr int kDeviceActionUpgrade = 1;
  static constexpr int kDeviceActionFactoryReset = 2;

  // cmdState: the CMD_STATE_SLOTS reply counters that the library's reply handling marks; they
  // outlive the sequencer.
  CommandSequencer(SequencerPort& port, std::int32_t* cmdState)
      : m_port(port), m_cmdState(cmdState) {}

  // The first discovery, once the view has opened its socket. Every command below first stops
  // a configuration read under way (commandStarting).
  void startupDiscovery();
  void findDevice();
  // Configure, WAN IP or Save Configure To File.
  void readConfiguration(unsigned commandId);
  void factoryReset();
  // WM_DEVICE_ACTION with 2: confirmation, the reset and the restart wait.
  void factoryResetConfirmed();
  // Restart wait: the gateway saves or resets for `seconds`, then the worker looks for it.
  void waitForRestart(int seconds);

  // A device command is about to start: a configuration read still under way is stopped (its
  // timer and its socket), so that it neither re-sends nor times out into the new command. The
  // commands above do it themselves; the view calls it for the dialogs it opens.
  void commandStarting();

  // Inputs from the view's message procedure.
  void timer(unsigned id);
  void configureReady();            // WM_CONFIGURE_READY
  void waitCursorMessage(int end);  // WM_WAIT_CURSOR

  bool readingConfiguration() const { return m_reading; }
  bool discovering() const { return m_discovering; }
  unsigned pendingCommand() const { return m_pendingCommand; }

 private:
  void discoveryTick();
  void getConfigTick();
  void setConfigTick();
  void writeConfiguration();
  void startRead();
  void sendFactoryReset();
  void enableDeviceButtons(bool enable, bool findDeviceToo);
  void discover(int rounds, unsigned periodMs);

  SequencerPort& m_port;
  std::int32_t* m_cmdState;
  unsigned m_pendingCommand = 0;
  bool m_reading = false;
  bool m_discovering = false;
  // Find Device shows one wait cursor for its discovery, however often it is chosen meanwhile.
  bool m_discoveryCursor = false;
};
