// The sequencer's backup and restore hooks on a fake port: a factory reset that reads the record
// for its backup first, a write that a failed backup stops, and a restore through the Save path.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/sequencer/CommandIds.h"
#include "tests/sequencer/FakePort.h"

namespace seqtest {
namespace {

class BackingUpPort : public FakePort {
 public:
  bool backupOk = true;
  bool restoreChosen = true;
  void configurationArrived() override { log.push_back("arrived"); }
  bool backUpBeforeWrite() override {
    log.push_back("backup");
    return backupOk;
  }
  bool chooseRestore() override {
    log.push_back("restore?");
    return restoreChosen;
  }
  bool readsBeforeReset() override { return true; }
};

struct Fixture {
  BackingUpPort port;
  CommandSequencer seq{port, port.cmdState};
  bool logged(const std::string& what) const {
    return std::find(port.log.begin(), port.log.end(), what) != port.log.end();
  }
};

TEST(SequencerBackups, AResetIsSentOnlyAfterTheRecordIsBackedUp) {
  for (bool backupOk : {true, false}) {
    SCOPED_TRACE(backupOk ? "backed up" : "backup failed");
    Fixture f;
    f.port.backupOk = backupOk;
    f.port.answer = plat::Answer::Ok;
    f.seq.factoryResetConfirmed();
    EXPECT_EQ(f.port.sentOf(CMD_GET_CONFIG).size(), 1u);
    EXPECT_TRUE(f.port.sentOf(CMD_FACTORY_RESET).empty()) << "nothing reset before the read";
    f.port.cmdState[1] = -1;  // the record arrived
    f.port.run(f.seq, 200);
    EXPECT_TRUE(f.logged("arrived"));
    EXPECT_TRUE(f.logged("backup"));
    EXPECT_EQ(f.port.sentOf(CMD_FACTORY_RESET).size(), backupOk ? 1u : 0u);
    EXPECT_EQ(f.logged("wait 15"), backupOk);
  }
}

TEST(SequencerBackups, AnUnansweredReadResetsNothing) {
  Fixture f;
  f.port.answer = plat::Answer::Ok;
  f.seq.factoryResetConfirmed();
  f.port.run(f.seq, 2000);
  EXPECT_EQ(f.port.sentOf(CMD_GET_CONFIG).size(), 9u);
  EXPECT_TRUE(f.port.sentOf(CMD_FACTORY_RESET).empty());
  // The reset's read unanswered is the port's question (resetWithoutBackup), not a timeout.
  EXPECT_EQ(f.port.boxes.size(), 1u);
}

TEST(SequencerBackups, ARestoreWritesThroughTheSavePathOnlyWhenChosen) {
  for (bool chosen : {true, false}) {
    SCOPED_TRACE(chosen ? "chosen" : "cancelled");
    Fixture f;
    f.port.restoreChosen = chosen;
    f.seq.readConfiguration(cmd::RestoreConfig);
    f.port.cmdState[1] = -1;
    f.port.run(f.seq, 200);
    EXPECT_TRUE(f.logged("restore?"));
    EXPECT_EQ(f.logged("backup"), chosen);
    EXPECT_EQ(f.port.sentOf(CMD_SET_CONFIG).empty(), !chosen);
  }
}

}  // namespace
}  // namespace seqtest
