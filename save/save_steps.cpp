#include "save/save_steps.h"

#include <string.h>
#include <time.h>

#include <vector>

namespace {

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }

enum {
  CHUNKS = SAVE_SIZE / TRANSFER_CHUNK,  // requests of one pass over the save
  TEST_REQUESTS = 6,                    // the storage test on a healthy dumper
};

// Counts a command's requests for the front end: each pass's chunks through
// its own hook, the storage test as a whole.
class Meter {
 public:
  Meter(SaveFrontEnd &front, int planned) : front_(front), planned_(planned) {
    for (int pass = 0; pass <= PASS_READING_BACK; ++pass) {
      passes_[pass] = {this, (SavePass)pass};
      hooks_[pass] = {Chunk, &passes_[pass]};
    }
  }
  const TransferProgress *Hook(SavePass pass) { return &hooks_[pass]; }
  void Add(SavePass pass, int requests) {
    if (pass != current_) {
      current_ = pass;
      front_.Progress(pass, done_, planned_);
    }
    done_ += requests;
    if (done_ > planned_) planned_ = done_;
    front_.Progress(pass, done_, planned_);
  }
  // A command that ends early, or needed fewer requests, still reaches its total.
  void Finish(SavePass pass) { Add(pass, planned_ - done_); }

 private:
  struct Pass {
    Meter *meter;
    SavePass pass;
  };
  static void Chunk(int, void *context) {
    Pass *p = static_cast<Pass *>(context);
    p->meter->Add(p->pass, 1);
  }
  SaveFrontEnd &front_;
  int planned_, done_ = 0;
  int current_ = -1;
  Pass passes_[PASS_READING_BACK + 1];
  TransferProgress hooks_[PASS_READING_BACK + 1];
};

// Declared after the command's DumperLock, so gone before it: the dumper is
// closed at every way the command ends, before another program may take
// its turn (the drivers let only one program have it open).
struct ReleasedAtEnd {
  ~ReleasedAtEnd() { ReleaseDumper(); }
};

// The first offset where agreed reads show another cartridge than the
// storage test read, -1 for the cartridge tested: its first bytes as the
// test read them, byte 0 either the test's own or its write, which a
// restore that arrived garbled leaves there.
int OtherCartridgeAt(const TestByte &test, const SaveImage image) {
  if (image[0] != test.before && image[0] != test.written) return 0;
  for (int i = 1; i < TEST_READ_SIZE; ++i)
    if (image[i] != test.first[i]) return i;
  return -1;
}

// Whenever a command ends with the save's own byte not put back, the index
// of the history says what it was, so that the value outlives the message.
// The front end says so only when the record was made.
struct ByteLeftNoted {
  SaveOutcome &o;
  ~ByteLeftNoted() {
    bool inDoubt = o.end == END_LINK_LOST && o.test.inDoubt;
    unsigned char left = o.end == END_KEPT_BYTE_DIFFERS ? o.nowReads : o.test.nowReads;
    if (o.end == END_TEST_BYTE_CHANGED || o.end == END_KEPT_BYTE_DIFFERS || inDoubt)
      o.byteRecorded = RecordTestByteEvent(time(nullptr), SAVE_BASE_ADDRESS, o.test.before, left, inDoubt).ok();
  }
};

void Waiting(void *front) { static_cast<SaveFrontEnd *>(front)->WaitingForDumper(); }

// The dumper for one command, from its first request to its last. A lock
// the system refuses leaves the command as it was before there was a lock.
bool TakeTurn(SaveFrontEnd &front, DumperLock *lock, SaveOutcome *o) {
  DumperLockStatus status = TakeDumperLock(lock, front.WaitsForDumper(), Waiting, &front);
  if (status == DUMPER_LOCK_FAILED) front.LockRefused(lock->error());
  if (status != DUMPER_LOCK_BUSY) return true;
  o->end = END_DUMPER_BUSY;
  return false;
}

// Connects and runs the storage test; false when the command ends here.
// path "": the front end named no file, which is told once the dumper is
// known to be there.
bool PrepareCartridge(SaveFrontEnd &front, const char *path, Meter *meter, SaveOutcome *o) {
  o->dumperStatus = front.Connect();
  if (o->dumperStatus != DUMPER_OK) {
    o->end = END_NO_DUMPER;
    return false;
  }
  if (path != nullptr && path[0] == '\0') {
    o->end = END_NO_FILE;
    return false;
  }
  if (!front.BeginChanging()) {
    o->end = END_STOPPED;
    return false;
  }
  SaveMemoryTest test = TestSaveMemory(&o->test);
  front.ChangingCartridge(false);
  meter->Add(PASS_TEST, TEST_REQUESTS);
  switch (test) {
    case SAVE_MEMORY_WRITABLE:
      return true;
    case SAVE_MEMORY_NOT_WRITABLE:
      o->end = END_NO_SAVE_MEMORY;
      return false;
    case SAVE_MEMORY_LINK_ERROR:
      break;
  }
  o->end = o->test.changed ? END_TEST_BYTE_CHANGED : END_LINK_LOST;
  return false;
}

bool Stopped(SaveFrontEnd &front, SaveOutcome *o) {
  if (!front.StopRequested()) return false;
  o->end = END_STOPPED;
  return true;
}

bool FileProblem(const SaveFileResult &result, const std::string &path, SaveOutcome *o) {
  if (result.ok()) return false;
  o->end = END_FILE_PROBLEM;
  o->file = result;
  o->path = path;
  return true;
}

// The cartridge's save into the history; false when nothing may be written.
bool Keep(SaveFrontEnd &front, const TestByte &test, Meter *meter, SaveOutcome *o) {
  KeepResult kept;
  KeepPreviousSave(test, &kept, meter->Hook(PASS_READING_1), meter->Hook(PASS_READING_2));
  memcpy(o->image, kept.image, SAVE_SIZE);
  memcpy(o->again, kept.again, SAVE_SIZE);
  switch (kept.outcome) {
    case KEEP_STORED:
      o->kept = kept.entry;
      return !Stopped(front, o);
    case KEEP_READ_FAILED:
      o->end = END_READ_CUT;
      return false;
    case KEEP_READS_DIFFER:
      o->end = END_READS_DIFFER;
      return false;
    case KEEP_TEST_BYTE:
      o->end = END_KEPT_BYTE_DIFFERS;
      o->kept = kept.entry;
      o->nowReads = kept.nowReads;
      return false;
    case KEEP_CARTRIDGE_CHANGED:
      o->end = END_CARTRIDGE_CHANGED;
      o->kept = kept.entry;
      o->nowReads = kept.nowReads;
      o->changedAt = SAVE_BASE_ADDRESS + kept.changedAt;
      o->checked = kept.changedAt == 0 ? test.before : test.first[kept.changedAt];
      return false;
    case KEEP_NOT_STORED:
      break;
  }
  o->end = END_NOT_KEPT;
  o->file = kept.file;
  o->path = kept.entry;
  return false;
}

// The kept save's record in history.txt: the write that goes over it,
// just before its first request goes out, or, when the command ends before
// that, that nothing did. undo's record names the entry it writes back, and
// says so once more when that read back equal: only then is the entry undone.
class KeptRecord {
 public:
  KeptRecord(const char *path, const SaveOutcome &o) : path_(path), o_(o) {}
  ~KeptRecord() {
    if (!o_.kept.empty() && !started_) Record(HISTORY_NOT_WRITTEN);
  }
  // A write without its record would leave undo pointing at the save from
  // before the previous write: it does not start.
  SaveFileResult WriteStarts() {
    SaveFileResult recorded = Record(path_ != nullptr ? HISTORY_WRITE : HISTORY_UNDO);
    started_ = recorded.ok();
    return recorded;
  }
  void WriteDone() {
    if (path_ == nullptr && o_.end == END_DONE) Record(HISTORY_UNDO, /*done=*/true);
  }
  // Recorded as starting, then stopped before its first request.
  void WriteNeverStarted() { started_ = false; }

 private:
  SaveFileResult Record(HistoryKind kind, bool done = false) {
    bool undo = path_ == nullptr;
    return RecordHistoryEntry(o_.kept, undo ? o_.undone.path.c_str() : path_, undo, kind, o_.undone.path, done);
  }
  const char *path_;
  const SaveOutcome &o_;
  bool started_ = false;
};

}  // namespace

int PassRequests(SavePass pass) { return pass == PASS_TEST ? TEST_REQUESTS : CHUNKS; }

DumperStatus SaveFrontEnd::Connect() { return EnsureConnected() ? DUMPER_OK : DUMPER_NOT_FOUND; }

void RunBackup(SaveFrontEnd &front, const char *path, bool replaceExisting, SaveOutcome *o) {
  ByteLeftNoted noted{*o};
  DumperLock lock;
  ReleasedAtEnd released;
  if (!TakeTurn(front, &lock, o)) return;
  Meter meter(front, TEST_REQUESTS + 2 * CHUNKS);
  if (!PrepareCartridge(front, path, &meter, o) || Stopped(front, o)) return;
  switch (ReadSaveTwice(o->image, o->again, meter.Hook(PASS_READING_1), meter.Hook(PASS_READING_2))) {
    case SAVE_READS_AGREE:
      break;
    case SAVE_READ_CUT:
      o->end = END_READ_CUT;
      return;
    case SAVE_READS_DIFFER:
      o->end = END_READS_DIFFER;
      return;
  }
  // Only two faults at once can leave the test's byte wrong in two agreed
  // reads: put right all the same, as a backup must hold the player's save.
  if (CheckTestByte(o->image, o->test, &o->nowReads) == TEST_BYTE_CHANGED) {
    o->test.changed = true;
    o->test.nowReads = o->nowReads;
    o->end = END_TEST_BYTE_CHANGED;
    return;
  }
  // The whole image first: an earlier backup is only replaced by a complete one.
  if (FileProblem(ReplaceSaveFile(path, o->image, replaceExisting), path, o)) return;
  meter.Finish(PASS_READING_2);
  o->end = END_DONE;
}

void RunWrite(SaveFrontEnd &front, const char *path, SaveOutcome *o) { RunWriteOf(front, path, nullptr, o); }

void RunWriteOf(SaveFrontEnd &front, const char *path, ChooseKept choose, SaveOutcome *o) {
  // A history folder that cannot take the kept save costs no test write.
  std::string folder;
  SaveFileResult history = PrepareHistoryFolder(&folder);
  if (!history.ok()) {
    o->end = END_HISTORY_UNUSABLE;
    o->file = history;
    o->path = folder;
    return;
  }
  ByteLeftNoted noted{*o};
  DumperLock lock;
  ReleasedAtEnd released;
  if (!TakeTurn(front, &lock, o)) return;
  SaveImage source;
  SaveQuestionFacts facts = {path, nullptr};
  // undo chooses now that no other program can keep a save meanwhile.
  if (choose != nullptr) {
    if (!choose(folder, source, o)) return;
    facts.undoing = &o->undone;
  }
  if (!front.Confirm(QUESTION_OVERWRITE, facts)) {
    o->end = END_DECLINED;
    return;
  }
  Meter meter(front, TEST_REQUESTS + 4 * CHUNKS);
  if (!PrepareCartridge(front, path, &meter, o)) return;
  if (!front.Confirm(QUESTION_AGAIN, facts)) {
    o->end = END_DECLINED;
    return;
  }
  if (path != nullptr && FileProblem(ReadSaveFile(path, source), path, o)) return;
  if (Stopped(front, o)) return;
  // Not one write request unless the save it replaces is safe on disk.
  KeptRecord record(path, *o);
  if (!Keep(front, o->test, &meter, o)) return;

  SaveFileResult recorded = record.WriteStarts();
  if (!recorded.ok()) {
    o->end = END_NOT_KEPT;
    o->file = recorded;
    o->path = HistoryPath(folder, kHistoryIndexName);
    return;
  }
  if (!front.BeginChanging()) {
    o->end = END_STOPPED;
    record.WriteNeverStarted();
    return;
  }
  bool through = WriteCartridgeMemory(SAVE_SIZE, source, meter.Hook(PASS_WRITING)) == SAVE_SIZE &&
                 ReadSaveImage(o->image, meter.Hook(PASS_READING_BACK)) == SAVE_SIZE;
  front.ChangingCartridge(false);
  memcpy(o->again, source, SAVE_SIZE);  // what was written, beside what read back
  if (!through) {
    o->end = END_WRITE_CUT;
    return;
  }
  o->end = memcmp(o->image, source, SAVE_SIZE) == 0 ? END_DONE : END_WRITE_MISMATCH;
  record.WriteDone();
  meter.Finish(PASS_READING_BACK);
}

void RunVerify(SaveFrontEnd &front, const SaveImage file, SaveOutcome *o) {
  DumperLock lock;
  ReleasedAtEnd released;
  if (!TakeTurn(front, &lock, o)) return;
  o->dumperStatus = front.Connect();
  if (o->dumperStatus != DUMPER_OK) {
    o->end = END_NO_DUMPER;
    return;
  }
  Meter meter(front, CHUNKS);
  if (ReadSaveImage(o->image, meter.Hook(PASS_READING_1)) != SAVE_SIZE) {
    o->end = END_READ_CUT;
    return;
  }
  o->end = END_DONE;
  // A single garbled read is no difference: a second read decides.
  if (memcmp(o->image, file, SAVE_SIZE) != 0) {
    if (ReadSaveImage(o->again, meter.Hook(PASS_READING_2)) != SAVE_SIZE)
      o->end = END_READ_CUT;
    else if (memcmp(o->again, file, SAVE_SIZE) == 0)
      o->end = END_DONE;
    else
      o->end = memcmp(o->again, o->image, SAVE_SIZE) != 0 ? END_READS_DIFFER : END_FILES_DIFFER;
  }
  if (o->end == END_DONE || o->end == END_FILES_DIFFER) meter.Finish(PASS_READING_2);
}

void KeepPreviousSave(const TestByte &test, KeepResult *result, const TransferProgress *first,
                      const TransferProgress *second) {
  result->outcome = KEEP_READ_FAILED;
  result->file = Ok();
  result->entry.clear();
  result->nowReads = 0;
  result->changedAt = -1;
  switch (ReadSaveTwice(result->image, result->again, first, second)) {
    case SAVE_READS_AGREE:
      break;
    case SAVE_READ_CUT:
      return;
    case SAVE_READS_DIFFER:
      result->outcome = KEEP_READS_DIFFER;
      return;
  }
  KeepOutcome stored = KEEP_STORED;
  SaveImage save;
  result->nowReads = result->image[0];
  result->changedAt = OtherCartridgeAt(test, result->image);
  if (result->changedAt >= 0) {
    // Not what the test left: another cartridge, put in while the second
    // question was open. Its save is what the reads show, and nothing of
    // the cartridge tested goes into it.
    stored = KEEP_CARTRIDGE_CHANGED;
    result->nowReads = result->image[result->changedAt];
    memcpy(save, result->image, SAVE_SIZE);
  } else {
    // The test's byte, or its own write still there: a restore that never
    // took, read back garbled into the old byte (CheckTestByte puts it
    // right, and leaves any other alone). A repaired byte is set in the image;
    // one that stays changed is not, but the test read it twice alike: the
    // save as it was is known, and kept, and not written over.
    if (CheckTestByte(result->image, test, &result->nowReads) == TEST_BYTE_CHANGED) stored = KEEP_TEST_BYTE;
    memcpy(save, result->image, SAVE_SIZE);
    save[0] = test.before;
  }
  result->file = KeepHistoryEntry(save, time(nullptr), &result->entry);
  result->outcome = result->file.ok() ? stored : KEEP_NOT_STORED;
}
