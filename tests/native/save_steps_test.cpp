// The commands' steps as both front ends run them: what the keep step
// stores, what the history records of a write, which kept save undo
// chooses, and the progress a command reports.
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
    if (onQuestion) onQuestion(question);
    if (facts.undoing != nullptr) undoing = facts.undoing->path;
    return answer;
  }
  void Progress(SavePass pass, int done, int planned) override { reports.push_back({pass, done, planned}); }
  // Yes once both keeping reads are through, when stopAfterKeep.
  bool StopRequested() override {
    return stopAfterKeep && !reports.empty() && reports.back().pass == PASS_READING_2;
  }
  bool WaitsForDumper() const override { return waits; }

  struct Report {
    SavePass pass;
    int done, planned;
  };
  bool answer = true;
  bool waits = true;
  std::function<void()> onWait;
  std::function<void(SaveQuestion)> onQuestion;
  bool stopAfterKeep = false;
  std::vector<SaveQuestion> questions;
  std::string undoing;
  std::vector<Report> reports;
};

// The keeping reads against what the storage test read of the save's first
// 256 bytes. The test's own written byte at 0x6000 is a restore that never
// took (read back garbled into the old value): put right, and the save kept
// as it was; when the byte stays changed, nothing may be written over it.
// Any other byte there, or any difference in the rest of those 256 bytes,
// is another cartridge's (one whose byte at 0x6000 happens to equal the
// test's is told by the rest): nothing of the first goes into it, and its
// save is kept as read.
enum Byte0 { OWN, TESTS_WRITE, OTHER_BYTE };

struct ChangedByte {
  const char *name;
  Byte0 byte0;
  bool restDiffers;  // one byte among the next 255 differs
  bool repairFails;  // every try at putting the byte back is refused
  KeepOutcome outcome;
};

void PrintTo(const ChangedByte &c, std::ostream *os) { *os << c.name; }

class KeepChangedByte : public Steps, public ::testing::WithParamInterface<ChangedByte> {};

TEST_P(KeepChangedByte, KeepsTheSaveOfTheCartridgeInTheDumper) {
  const ChangedByte &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  ASSERT_TRUE(EnsureConnected());
  std::vector<uint8_t> save = device(0).Save();
  TestByte test;
  ASSERT_EQ(TestSaveMemory(&test), SAVE_MEMORY_WRITABLE);
  std::vector<uint8_t> now = save;
  if (c.byte0 == TESTS_WRITE) now[0] = test.written;
  if (c.byte0 == OTHER_BYTE) now[0] ^= 0xFF;
  const int restAt = 200;
  if (c.restDiffers) now[restAt] ^= 0x01;
  device(0).SetSave(now);
  const int keepFrom = device(0).vendorRequests();
  if (c.repairFails) {  // the writes of the three tries, each read back
    device(0).config().fault = sim::TransferFault::STALL;
    device(0).config().faultAt = keepFrom + 64 + 1;
    device(0).config().faultAgainAt = keepFrom + 64 + 3;
    device(0).config().faultThirdAt = keepFrom + 64 + 5;
  }

  KeepResult kept;
  KeepPreviousSave(test, &kept);
  ASSERT_EQ(kept.outcome, c.outcome);
  std::vector<unsigned char> stored = data_.Get(kept.entry.substr(data_.dir().size() + 1));
  std::vector<sim::Request> sent = device(0).VendorLog();
  int writes = 0;
  for (size_t i = keepFrom; i < sent.size(); ++i) writes += sent[i].request == REQ_WRITE_MEMORY;
  if (c.outcome == KEEP_CARTRIDGE_CHANGED) {
    EXPECT_EQ(stored, now) << "the save of the cartridge in the dumper, byte for byte";
    EXPECT_EQ(device(0).Save(), now);
    EXPECT_EQ(writes, 0) << "nothing repaired in another cartridge";
    int at = c.byte0 != OWN && c.byte0 != TESTS_WRITE ? 0 : restAt;
    EXPECT_EQ(kept.changedAt, at);
    EXPECT_EQ(kept.nowReads, now[at]);
  } else {
    EXPECT_EQ(stored, save) << "the save as it was, with the test's byte";
    EXPECT_EQ(device(0).Save(), c.repairFails ? now : save);
    EXPECT_EQ(kept.nowReads, c.repairFails ? test.written : test.before);
    EXPECT_EQ(writes, c.byte0 == OWN ? 0 : c.repairFails ? 3 : 1);
  }
  // The keep step records nothing: what goes over the entry is not known yet.
  std::vector<HistoryEntry> entries = ListHistory(Folder());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, HISTORY_UNRECORDED);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KeepChangedByte,
    ::testing::Values(ChangedByte{"Own", OWN, false, false, KEEP_STORED},
                      ChangedByte{"OwnRestDiffers", OWN, true, false, KEEP_CARTRIDGE_CHANGED},
                      ChangedByte{"TestsWriteRepaired", TESTS_WRITE, false, false, KEEP_STORED},
                      ChangedByte{"TestsWriteStaysChanged", TESTS_WRITE, false, true, KEEP_TEST_BYTE},
                      ChangedByte{"TestsWriteRestDiffers", TESTS_WRITE, true, false, KEEP_CARTRIDGE_CHANGED},
                      ChangedByte{"OtherByte", OTHER_BYTE, false, false, KEEP_CARTRIDGE_CHANGED},
                      ChangedByte{"OtherByteRestDiffers", OTHER_BYTE, true, false, KEEP_CARTRIDGE_CHANGED}),
    [](const ::testing::TestParamInfo<ChangedByte> &info) { return std::string(info.param.name); });

// The cartridge is changed while the second question is open: nothing is
// written to the one in the dumper, its save is kept byte for byte and
// recorded as never written over, and undo does not take it.
TEST_F(Steps, CartridgeChangedAtTheSecondQuestionIsNotWritten) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> first = device(0).Save(), second(SAVE_SIZE);
  for (int i = 0; i < SAVE_SIZE; ++i) second[i] = (uint8_t)(i * 7 + 0x41);
  ASSERT_NE(second[0], first[0]);
  ASSERT_NE(second[0], (uint8_t)(first[0] + 1));
  data_.Put("game.sav", std::vector<uint8_t>(SAVE_SIZE, 0x5A));
  Recorder front;
  int testEnded = -1;
  front.onQuestion = [&](SaveQuestion q) {
    if (q != QUESTION_AGAIN) return;
    testEnded = device(0).vendorRequests();
    device(0).SetSave(second);
  };
  SaveOutcome o;
  RunWrite(front, data_.Path("game.sav").c_str(), &o);
  ASSERT_EQ(o.end, END_CARTRIDGE_CHANGED);
  EXPECT_EQ(o.test.before, first[0]);
  EXPECT_EQ(o.nowReads, second[0]);
  EXPECT_EQ(device(0).Save(), second) << "nothing written, nothing repaired";
  std::vector<sim::Request> sent = device(0).VendorLog();
  ASSERT_GT(testEnded, 0);
  for (size_t i = testEnded; i < sent.size(); ++i) EXPECT_EQ(sent[i].request, REQ_READ_MEMORY) << i;
  ASSERT_FALSE(o.kept.empty());
  EXPECT_EQ(data_.Get(o.kept.substr(data_.dir().size() + 1)), second);
  std::vector<HistoryEntry> entries = ListHistory(Folder());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, o.kept);
  EXPECT_EQ(entries[0].kind, HISTORY_NOT_WRITTEN);
  EXPECT_EQ(entries[0].writtenOver, data_.Path("game.sav"));
  EXPECT_EQ(NextToUndo(entries), -1);
}

// The record says whether the write over a kept save started: a write that
// ends after the keep step but before its first request is recorded as not
// written, one cut short at its first request as a write, which undo takes.
struct Started {
  const char *name;
  bool stopAfterKeep;
  int stallAt;     // vendor request that stalls, counted from the first keeping read (0: none)
  SaveEnd end;
  HistoryKind kind;
};

void PrintTo(const Started &c, std::ostream *os) { *os << c.name; }

class WriteRecord : public Steps, public ::testing::WithParamInterface<Started> {};

TEST_P(WriteRecord, OnlyAWriteThatStartedIsRecordedAsOne) {
  const Started &c = GetParam();
  sim::DeviceConfig config = Dumper();
  if (c.stallAt != 0) {
    config.fault = sim::TransferFault::STALL;
    config.faultAt = 1 + 6 + c.stallAt;
  }
  ASSERT_NO_FATAL_FAILURE(Plug({config}));
  data_.Put("game.sav", std::vector<uint8_t>(SAVE_SIZE, 0x5A));
  Recorder front;
  front.stopAfterKeep = c.stopAfterKeep;
  SaveOutcome o;
  RunWrite(front, data_.Path("game.sav").c_str(), &o);
  ASSERT_EQ(o.end, c.end);
  ASSERT_FALSE(o.kept.empty());
  std::vector<HistoryEntry> entries = ListHistory(Folder());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, c.kind);
  EXPECT_EQ(entries[0].writtenOver, data_.Path("game.sav"));
  EXPECT_EQ(NextToUndo(entries), c.kind == HISTORY_WRITE ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WriteRecord,
    ::testing::Values(Started{"StoppedAfterTheKeep", true, 0, END_STOPPED, HISTORY_NOT_WRITTEN},
                      Started{"CutAtTheFirstWriteRequest", false, 64 + 1, END_WRITE_CUT, HISTORY_WRITE},
                      Started{"CutInTheReadBack", false, 64 + 32 + 5, END_WRITE_CUT, HISTORY_WRITE},
                      Started{"Done", false, 0, END_DONE, HISTORY_WRITE}),
    [](const ::testing::TestParamInfo<Started> &info) { return std::string(info.param.name); });

// The index cannot take the write's record (a folder where history.txt
// belongs): the save is kept, but the write does not start, as undo would
// otherwise take the save from before the previous write for it.
TEST_F(Steps, WriteWhoseRecordFailsDoesNotStart) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  data_.Put("game.sav", std::vector<uint8_t>(SAVE_SIZE, 0x5A));
  ASSERT_EQ(MakeFolders(Folder() + "/history.txt").problem, SAVE_FILE_OK);
  Recorder front;
  SaveOutcome o;
  RunWrite(front, data_.Path("game.sav").c_str(), &o);
  EXPECT_EQ(o.end, END_NOT_KEPT);
  EXPECT_FALSE(o.file.ok());
  EXPECT_EQ(o.path, Folder() + "/history.txt");
  EXPECT_EQ(device(0).Save(), save);
  for (const sim::Request &r : device(0).VendorLog())
    EXPECT_FALSE(r.request == REQ_WRITE_MEMORY && r.length > 1) << "a write chunk went out";
}

// undo walks back: after two writes, the first undo brings back the save
// from before the second, the next the one from before the first; undo's
// own entries are never taken, and a third undo finds nothing left.
TEST_F(Steps, UndoWalksBackThroughTheWrites) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> original = device(0).Save(), a(SAVE_SIZE, 0xA1), b(SAVE_SIZE, 0xB2);
  data_.Put("a.sav", a);
  data_.Put("b.sav", b);
  Recorder front;
  SaveOutcome o;
  RunWrite(front, data_.Path("a.sav").c_str(), &o);
  ASSERT_EQ(o.end, END_DONE);
  RunWrite(front, data_.Path("b.sav").c_str(), &(o = SaveOutcome()));
  ASSERT_EQ(o.end, END_DONE);

  RunUndo(front, &(o = SaveOutcome()));
  ASSERT_EQ(o.end, END_DONE);
  EXPECT_EQ(device(0).Save(), a);
  RunUndo(front, &(o = SaveOutcome()));
  ASSERT_EQ(o.end, END_DONE);
  EXPECT_EQ(device(0).Save(), original);
  RunUndo(front, &(o = SaveOutcome()));
  EXPECT_EQ(o.end, END_NOTHING_TO_UNDO);
  EXPECT_EQ(device(0).Save(), original);

  // Newest first: undo's two entries (b, then a, as each undo found them),
  // then the two writes' (a, then the original), both undone.
  std::vector<HistoryEntry> entries = ListHistory(Folder());
  ASSERT_EQ(entries.size(), 4u);
  std::vector<HistoryKind> kinds;
  std::vector<bool> undone;
  for (const HistoryEntry &e : entries) kinds.push_back(e.kind), undone.push_back(e.undone);
  EXPECT_EQ(kinds, (std::vector<HistoryKind>{HISTORY_UNDO, HISTORY_UNDO, HISTORY_WRITE, HISTORY_WRITE}));
  EXPECT_EQ(undone, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(data_.Get(entries[0].path.substr(data_.dir().size() + 1)), a);
  EXPECT_EQ(data_.Get(entries[1].path.substr(data_.dir().size() + 1)), b);
  EXPECT_EQ(entries[0].undoes, entries[3].path);
  EXPECT_EQ(entries[1].undoes, entries[2].path);
  EXPECT_EQ(NextToUndo(entries), -1);

  // A new write is undone first, then nothing older is left.
  RunWrite(front, data_.Path("b.sav").c_str(), &(o = SaveOutcome()));
  ASSERT_EQ(o.end, END_DONE);
  RunUndo(front, &(o = SaveOutcome()));
  ASSERT_EQ(o.end, END_DONE);
  EXPECT_EQ(device(0).Save(), original);
}

// An undo whose write-back does not read back equal leaves its entry to be
// undone: the next undo takes the same one again.
TEST_F(Steps, UndoCutShortIsNotUndone) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> original = device(0).Save();
  data_.Put("a.sav", std::vector<uint8_t>(SAVE_SIZE, 0xA1));
  Recorder front;
  SaveOutcome o;
  RunWrite(front, data_.Path("a.sav").c_str(), &o);
  ASSERT_EQ(o.end, END_DONE);
  std::string written = o.kept;
  device(0).config().fault = sim::TransferFault::STALL;
  device(0).config().faultAt = device(0).vendorRequests() + 6 + 64 + 10;  // a write chunk of undo
  RunUndo(front, &(o = SaveOutcome()));
  ASSERT_EQ(o.end, END_WRITE_CUT);
  EXPECT_EQ(o.undone.path, written);
  std::vector<HistoryEntry> entries = ListHistory(Folder());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, HISTORY_UNDO);
  EXPECT_FALSE(entries[1].undone);
  EXPECT_EQ(NextToUndo(entries), 1);
  RunUndo(front, &(o = SaveOutcome()));
  ASSERT_EQ(o.end, END_DONE);
  EXPECT_EQ(o.undone.path, written);
  EXPECT_EQ(device(0).Save(), original);
}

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

// Every way a command ends leaves the dumper closed, so that another
// program can open it once the lock is free (the drivers on Windows let one
// program at a time have it).
struct WayToEnd {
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

const WayToEnd kEndings[] = {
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

void PrintTo(const WayToEnd &e, std::ostream *out) { *out << e.name; }

class CommandEnd : public Steps, public ::testing::WithParamInterface<WayToEnd> {};

TEST_P(CommandEnd, LeavesTheDumperClosed) {
  const WayToEnd &c = GetParam();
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
  if (c.noAt == 2) {
    EXPECT_EQ(front.openAtSecond, 1) << "connected during the command";
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, CommandEnd, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<WayToEnd> &info) { return std::string(info.param.name); });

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
