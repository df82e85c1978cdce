#pragma once
// The setup exchange's re-sends, periods and waits, the same for every front end: the main
// view's sequencer, its rediscovery worker and the command-line tool. Periods in milliseconds.
namespace exchange {

// Discovery: one re-send 500 ms apart at start-up, five 200 ms apart on "Find Device".
inline constexpr unsigned kStartupDiscoveryMs = 500;
inline constexpr int kStartupDiscoveryResends = 1;
inline constexpr unsigned kFindDiscoveryMs = 200;
inline constexpr int kFindDiscoveryResends = 5;

// Configuration read and write: re-sent every 200 ms (timers 1125 and 1126) while re-sends are
// left; a read is worth more tries than a write, which the gateway acts on.
inline constexpr unsigned kConfigRetryMs = 200;
inline constexpr int kGetConfigResends = 8;
inline constexpr int kSetConfigResends = 2;

// Factory reset: one re-send after 500 ms (timer 1132).
inline constexpr unsigned kFactoryResetRetryMs = 500;
inline constexpr int kFactoryResetResends = 1;

// After a write or a reset the gateway restarts: wait this long, then look for it again,
// kRediscoveryAttempts times kRediscoveryPauseMs apart (about 43 s).
inline constexpr int kWriteRestartSeconds = 20;
inline constexpr int kResetRestartSeconds = 15;
inline constexpr int kRediscoveryAttempts = 86;
inline constexpr unsigned kRediscoveryPauseMs = 500;

}  // namespace exchange
