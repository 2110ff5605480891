// The commands' steps as both front ends run them: what the keep step
// stores, which kept save undo chooses, and the progress a command reports.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <optional>
#include <vector>

#include "save/save_steps.h"
#include "scratch_folder.h"
#include "usb_fixture.h"

namespace {

class Steps : public UsbTest {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", data_.dir().c_str(), 1); }
  std::string Folder() const { return data_.Path("brannox/history"); }
  ScratchFolder data_;
};

// Answers every question with answer_ and notes what it was told.
class Recorder : public SaveFrontEnd {
 public:
  void WaitingForDumper() override {
    if (onWait) onWait();
  }
  bool Confirm(SaveQuestion question, const SaveQuestionFacts &facts) override {
    questions.push_back(question);
    if (facts.undoing != nullptr) undoing = facts.undoing->path;
    return answer;
  }
  void Progress(SavePass pass, int done, int planned) override { reports.push_back({pass, done, planned}); }
  bool WaitsForDumper() const override { return waits; }

  struct Report {
    SavePass pass;
    int done, planned;
  };
  bool answer = true;
  bool waits = true;
  std::function<void()> onWait;
  std::vector<SaveQuestion> questions;
  std::string undoing;
  std::vector<Report> reports;
};

// Two agreed reads show the storage test's byte changed (it takes two
// faults to get there): whether the repair gets through or not, the kept
// save is the save as it was, with the byte the test read twice; when the
// byte stays changed, nothing may be written over it.
struct ChangedByte {
  const char *name;
  bool repairFails;
  KeepOutcome outcome;
};

class KeepChangedByte : public Steps, public ::testing::WithParamInterface<ChangedByte> {};

TEST_P(KeepChangedByte, KeepsTheSaveAsItWas) {
  const ChangedByte &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  ASSERT_TRUE(EnsureConnected());
  std::vector<uint8_t> save = device(0).Save();
  TestByte test;
  ASSERT_EQ(TestSaveMemory(&test), SAVE_MEMORY_WRITABLE);
  std::vector<uint8_t> changed = save;
  changed[0] ^= 0xFF;
  device(0).SetSave(changed);
  if (c.repairFails) {
    device(0).config().fault = sim::TransferFault::STALL;
    device(0).config().faultAt = 1 + 6 + 64 + 1;  // the repair's write
  }

  KeepResult kept;
  KeepPreviousSave(test, data_.Path("game.sav").c_str(), false, &kept);
  ASSERT_EQ(kept.outcome, c.outcome);
  std::vector<unsigned char> stored = data_.Get(kept.entry.substr(data_.dir().size() + 1));
  EXPECT_EQ(stored, save) << "the save as it was, with the test's byte";
  EXPECT_EQ(device(0).Save(), c.repairFails ? changed : save);
  if (c.repairFails) {
    EXPECT_EQ(kept.nowReads, changed[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, KeepChangedByte,
                         ::testing::Values(ChangedByte{"Repaired", false, KEEP_STORED},
                                           ChangedByte{"StaysChanged", true, KEEP_TEST_BYTE}),
                         [](const ::testing::TestParamInfo<ChangedByte> &info) { return std::string(info.param.name); });

// A write keeps the cartridge's save and reports its progress: rising, in
// the order of its passes, and reaching the total it planned.
TEST_F(Steps, ProgressRisesThroughThePassesToTheTotal) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> image(SAVE_SIZE, 0x5A);
  data_.Put("game.sav", image);
  Recorder front;
  SaveOutcome o;
  RunWrite(front, data_.Path("game.sav").c_str(), &o);
  ASSERT_EQ(o.end, END_DONE);
  EXPECT_EQ(device(0).Save(), image);
  ASSERT_FALSE(front.reports.empty());
  for (size_t i = 1; i < front.reports.size(); ++i) {
    EXPECT_GE(front.reports[i].done, front.reports[i - 1].done) << i;
    EXPECT_GE(front.reports[i].pass, front.reports[i - 1].pass) << i;
  }
  EXPECT_EQ(front.reports.front().pass, PASS_TEST);
  EXPECT_EQ(front.reports.back().pass, PASS_READING_BACK);
  EXPECT_EQ(front.reports.back().done, front.reports.back().planned);
  EXPECT_EQ(front.reports.back().planned, 6 + 4 * 32);
}

// Every way a command ends leaves the dumper closed, so that another
// program can open it once the lock is free (the drivers on Windows let one
// program at a time have it).
struct Ending {
  const char *name;
  char command;          // 'b'ackup, 'w'rite, 'v'erify
  sim::DeviceConfig dumper;
  const char *file;      // the backup's or write's path in the folder; "" none
  int noAt;              // a write's question answered No: 1 first, 2 second; 0 none
  bool lockedOut;        // another program holds the dumper lock
  SaveEnd end;
};

sim::DeviceConfig OpenRefused() {
  sim::DeviceConfig c;
  c.openFails = true;
  return c;
}

const Ending kEndings[] = {
    {"BackupDone", 'b', Dumper(), "back.sav", 0, false, END_DONE},
    {"BackupWithoutFile", 'b', Dumper(), "", 0, false, END_NO_FILE},
    {"BackupLinkLostInTheTest", 'b', WithFault(sim::TransferFault::STALL, 1 + 2), "back.sav", 0, false, END_LINK_LOST},
    {"BackupReadCut", 'b', WithFault(sim::TransferFault::STALL, 1 + 6 + 40), "back.sav", 0, false, END_READ_CUT},
    {"BackupIntoAMissingFolder", 'b', Dumper(), "none/back.sav", 0, false, END_FILE_PROBLEM},
    {"BackupNoDumper", 'b', OpenRefused(), "back.sav", 0, false, END_NO_DUMPER},
    {"BackupDumperBusy", 'b', Dumper(), "back.sav", 0, true, END_DUMPER_BUSY},
    {"WriteDone", 'w', Dumper(), "game.sav", 0, false, END_DONE},
    {"WriteNoAtTheFirstQuestion", 'w', Dumper(), "game.sav", 1, false, END_DECLINED},
    {"WriteNoAtTheSecondQuestion", 'w', Dumper(), "game.sav", 2, false, END_DECLINED},
    {"WriteCut", 'w', WithFault(sim::TransferFault::STALL, 1 + 6 + 64 + 3), "game.sav", 0, false, END_WRITE_CUT},
    {"VerifyDone", 'v', Dumper(), "", 0, false, END_DONE},
};

void PrintTo(const Ending &e, std::ostream *out) { *out << e.name; }

class CommandEnd : public Steps, public ::testing::WithParamInterface<Ending> {};

TEST_P(CommandEnd, LeavesTheDumperClosed) {
  const Ending &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Plug({c.dumper}));
  data_.Put("game.sav", std::vector<unsigned char>(SAVE_SIZE, 0x5A));
  // A lock of this test's own: no test beside it makes it busy.
  std::string sharedLock = getenv("BRANNOX_TEST_DUMPER_LOCK") ? getenv("BRANNOX_TEST_DUMPER_LOCK") : "";
  setenv("BRANNOX_TEST_DUMPER_LOCK", data_.Path("dumper.lock").c_str(), 1);
  std::optional<DumperLock> other;
  if (c.lockedOut) {
    other.emplace();
    ASSERT_EQ(other->Take(0), DUMPER_LOCK_HELD);
  }
  // Answers the write's questions, noting whether the dumper was open.
  struct Front : Recorder {
    int noAt = 0;
    sim::UmockdevBus *bus = nullptr;
    int openAtSecond = -1;
    bool Confirm(SaveQuestion question, const SaveQuestionFacts &facts) override {
      Recorder::Confirm(question, facts);
      if (question == QUESTION_AGAIN) openAtSecond = bus->OpenHandles(0);
      return noAt != (question == QUESTION_OVERWRITE ? 1 : 2);
    }
  } front;
  front.noAt = c.noAt;
  front.bus = &bus();
  front.waits = false;
  SaveOutcome o;
  std::string path = *c.file == '\0' ? std::string() : data_.Path(c.file);
  testing::internal::CaptureStderr();
  if (c.command == 'b') RunBackup(front, path.c_str(), true, &o);
  if (c.command == 'w') RunWrite(front, path.c_str(), &o);
  if (c.command == 'v') RunVerify(front, device(0).Save().data(), &o);
  testing::internal::GetCapturedStderr();
  other.reset();
  setenv("BRANNOX_TEST_DUMPER_LOCK", sharedLock.c_str(), 1);
  EXPECT_EQ(o.end, c.end);
  EXPECT_EQ(g_dumper, nullptr);
  EXPECT_EQ(bus().OpenHandles(0), 0) << "the dumper was left open";
  if (c.noAt == 2) EXPECT_EQ(front.openAtSecond, 1) << "connected during the command";
}

INSTANTIATE_TEST_SUITE_P(Steps, CommandEnd, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

// undo chooses once the dumper is its own: a save kept by the program that
// held the dumper meanwhile is the one the question names.
TEST_F(Steps, UndoChoosesItsEntryOnceTheDumperIsItsOwn) {
  SaveImage first, second;
  memset(first, 1, sizeof first);
  memset(second, 2, sizeof second);
  std::string entry;
  ASSERT_TRUE(StoreHistoryEntry(first, "a.sav", 1000, &entry).ok());

  std::optional<DumperLock> other;
  other.emplace();
  ASSERT_EQ(other->Take(0), DUMPER_LOCK_HELD);
  Recorder front;
  front.answer = false;
  std::string newer;
  front.onWait = [&] {
    // The other program keeps a save before its write, then lets go.
    ASSERT_TRUE(StoreHistoryEntry(second, "b.sav", 999, &newer).ok());
    other.reset();
  };
  SaveOutcome o;
  RunUndo(front, &o);
  EXPECT_EQ(o.end, END_DECLINED);
  ASSERT_FALSE(newer.empty()) << "the wait happened";
  EXPECT_EQ(front.undoing, newer);
  EXPECT_EQ(front.questions, std::vector<SaveQuestion>{QUESTION_OVERWRITE});
}

}  // namespace
