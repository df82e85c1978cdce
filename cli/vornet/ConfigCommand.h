#pragma once
// vornet's fleet commands: config get / diff / set / restore, reset, wan and sessions. main() hands
// them the arguments after the command word.

namespace vornet {

// Exit statuses of every vornet command (documented in --help and docs/vornet.md).
enum Exit : int {
  kExitOk = 0,
  kExitNoGateway = 1,     // no gateway answered, or none matches the selection
  kExitUsage = 2,         // bad option, operand or field name
  kExitSocket = 3,        // the setup socket (UDP port 777) could not be opened
  kExitIncomplete = 4,    // users: the user list is incomplete
  kExitCouldNotSend = 5,  // discover, users: no request could be sent
  kExitDiffers = 6,       // config diff: the records differ
  kExitFile = 7,          // a record file unreadable, not 508 bytes, or not writable
  kExitNoAnswer = 8,      // no answer to the configuration read, or no session table
  kExitRefused = 9,       // a value refused by the pages' rules: nothing sent
  kExitNotAcked = 10,     // a write or reset never acknowledged
  kExitNotBack = 11,      // not back after its restart, or the record read back differs
  kExitDeclined = 12,     // not confirmed at the prompt: nothing sent
  kExitBackup = 13,       // the backup could not be saved: nothing sent
};

int configMain(int argc, char** argv);    // argv[0] = "config"
int resetMain(int argc, char** argv);     // argv[0] = "reset"
int wanMain(int argc, char** argv);       // argv[0] = "wan"
int sessionsMain(int argc, char** argv);  // argv[0] = "sessions"

}  // namespace vornet
