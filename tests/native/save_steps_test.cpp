// The commands' steps as both front ends run them: what the keep step
// stores, which kept save undo chooses, and the progress a command reports.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

  struct Report {
    SavePass pass;
    int done, planned;
  };
  bool answer = true;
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

// Once the session is ending the front end refuses a change as it is about
// to start: the command ends as stopped, and not one request goes out after
// the refusal, the storage test's or the write's.
class Ending : public Recorder {
 public:
  Ending(sim::Device &device, int refuse) : device_(device), refuse_(refuse) {}
  bool BeginChanging() override {
    if (++asked == refuse_) {
      sentAtRefusal = device_.vendorRequests();
      return false;
    }
    return Recorder::BeginChanging();
  }
  void ChangingCartridge(bool changing) override { changes.push_back(changing); }
  int asked = 0, sentAtRefusal = -1;
  std::vector<bool> changes;

 private:
  sim::Device &device_;
  int refuse_;
};

TEST_F(Steps, ARefusedChangeEndsTheCommandAsStoppedWithNothingSent) {
  struct Case {
    const char *name;
    bool write;
    int refuse;  // the change refused: 1 the storage test, 2 the write
  } cases[] = {{"backup's storage test", false, 1}, {"write's storage test", true, 1}, {"write itself", true, 2}};
  std::vector<uint8_t> image(SAVE_SIZE, 0x3C);
  data_.Put("game.sav", image);
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));  // one connection per process: the cases share it
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> before = device(0).Save();
    Ending front(device(0), c.refuse);
    SaveOutcome o;
    if (c.write)
      RunWrite(front, data_.Path("game.sav").c_str(), &o);
    else
      RunBackup(front, data_.Path("copy.sav").c_str(), true, &o);
    EXPECT_EQ(o.end, END_STOPPED);
    EXPECT_EQ(front.asked, c.refuse);
    EXPECT_GT(front.sentAtRefusal, 0) << "connected before the refusal";
    EXPECT_EQ(device(0).vendorRequests(), front.sentAtRefusal);
    EXPECT_EQ(device(0).Save(), before);
    // Each change that did start ended, and none began after the refusal.
    std::vector<bool> started = {true, false};  // the storage test, begun and ended
    EXPECT_EQ(front.changes, c.refuse == 2 ? started : std::vector<bool>());
    EXPECT_NE(access(data_.Path("copy.sav").c_str(), F_OK), 0);
  }
}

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
