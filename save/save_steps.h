// The save commands, step by step, once for every front end: the dumper
// lock, the connection, the storage test, the two reads, the kept save, the
// write and its read-back each come in one order here. A front end brings
// only what differs between them (its questions, its progress, how it waits)
// through SaveFrontEnd, and turns the SaveOutcome into its own words.
#pragma once

#include <string>

#include "save/dumper_lock.h"
#include "save/save_history.h"

// The two questions of a write. A front end that asks only once answers
// the second with true.
enum SaveQuestion {
  QUESTION_OVERWRITE,  // before the dumper hears anything of the write
  QUESTION_AGAIN,      // after the storage test, before the file is read
};

// The facts a question can name.
struct SaveQuestionFacts {
  const char *path;            // the file to be written, as the front end gave it
  const HistoryEntry *undoing; // undo: the kept save to be written back
};

// Which pass a progress report belongs to.
enum SavePass { PASS_TEST, PASS_READING_1, PASS_READING_2, PASS_WRITING, PASS_READING_BACK };

// The requests a pass takes on a healthy dumper.
int PassRequests(SavePass pass);

// What a front end brings to a command. Every call comes from the thread
// that runs the command.
class SaveFrontEnd {
 public:
  // When another Brannox program has the dumper: true to wait for it (up
  // to DumperLockWaitMs()), false to give up at once.
  virtual bool WaitsForDumper() const { return true; }
  // The wait for another program begins.
  virtual void WaitingForDumper() {}
  // The system refused the lock itself; the command goes on without it.
  virtual void LockRefused(long error) { (void)error; }
  // Finds and opens the dumper (once per command: it is closed at the
  // command's end); the front end says or notes why not as it likes. The default is the device search with its
  // line on stderr.
  virtual DumperStatus Connect();
  // A question before the cartridge's save is overwritten; false: no.
  virtual bool Confirm(SaveQuestion question, const SaveQuestionFacts &facts) = 0;
  // Requests done of those planned for the whole command, in pass; a new
  // pass is first reported with the count it starts from.
  virtual void Progress(SavePass pass, int done, int planned) { (void)pass, (void)done, (void)planned; }
  // Asked between steps, never while the cartridge is being changed.
  virtual bool StopRequested() { return false; }
  // Asked just before the storage test and before the first write request,
  // in place of ChangingCartridge(true): false when no change may start
  // any more (the session is ending), and the command ends as stopped with
  // the cartridge as it was.
  virtual bool BeginChanging() {
    ChangingCartridge(true);
    return true;
  }
  // true from the storage test's change to its restore, and from the first
  // write request to the end of the read-back; false after each.
  virtual void ChangingCartridge(bool changing) { (void)changing; }

 protected:
  ~SaveFrontEnd() = default;
};

// How a command ended. What each needs besides is in SaveOutcome.
enum SaveEnd {
  END_DONE,               // backup stored, write read back equal, verify equal
  END_DECLINED,           // the user said no: the cartridge was not touched
  END_STOPPED,            // the user asked to stop, between steps
  END_DUMPER_BUSY,        // another Brannox program kept the dumper: nothing sent
  END_NO_DUMPER,          // none found or opened (dumperStatus)
  END_NO_FILE,            // no file named (an empty path)
  END_HISTORY_UNUSABLE,   // the history folder cannot be made or written: nothing sent (file, path)
  END_NOTHING_KEPT,       // undo: no kept save (path: the folder)
  END_NOTHING_TO_UNDO,    // undo: every write the history records is undone already (path: the folder)
  END_FILE_PROBLEM,       // the .sav file (file, path); SAVE_FILE_WRONG_SIZE among them
  END_NO_SAVE_MEMORY,     // the cartridge did not take the test write
  END_LINK_LOST,          // the storage test lost the dumper (test.inDoubt: the byte may differ)
  END_TEST_BYTE_CHANGED,  // the storage test could not put its byte right (test.nowReads), nor
                          // a later repair (backup: nowReads)
  END_READ_CUT,           // a read did not bring its whole chunk
  END_READS_DIFFER,       // two whole reads differ (image, again)
  END_NOT_KEPT,           // read well, but the history refused it (file, path)
  END_KEPT_BYTE_DIFFERS,  // the save was kept with the test's byte, which the cartridge lacks: nothing written
  END_CARTRIDGE_CHANGED,  // the reads differ from the test's at changedAt (checked, nowReads): another
                          // cartridge; its save, as read, is kept; nothing written or repaired
  END_WRITE_CUT,          // the write or its read-back did not get through
  END_WRITE_MISMATCH,     // the read-back differs from what was written (image: read back)
  END_FILES_DIFFER,       // verify: the cartridge (image) differs from the file, read twice alike
};

struct SaveOutcome {
  SaveEnd end = END_DONE;
  DumperStatus dumperStatus = DUMPER_OK;
  TestByte test = {};
  SaveFileResult file = {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false};
  std::string path;         // the file or folder a problem is about
  std::string kept;         // write/undo: the kept save of the cartridge, once stored (UTF-8)
  HistoryEntry undone;      // undo: the kept save written back
  unsigned char nowReads = 0;  // END_KEPT_BYTE_DIFFERS, END_CARTRIDGE_CHANGED: the byte at changedAt now
  int changedAt = SAVE_BASE_ADDRESS;  // END_CARTRIDGE_CHANGED: the first address unlike the test's read
  unsigned char checked = 0;          // END_CARTRIDGE_CHANGED: what the test read there
  bool byteRecorded = false;          // the save's own byte, left changed, is in history.txt
  SaveImage image, again;   // what the reads brought, as far as they came
};

// Reads the cartridge's save twice and, when both agree, stores it in the
// file at path (replacing one there only when replaceExisting is set).
void RunBackup(SaveFrontEnd &front, const char *path, bool replaceExisting, SaveOutcome *outcome);

// Writes the .sav file at path into the cartridge, after keeping the
// cartridge's own save in the history.
void RunWrite(SaveFrontEnd &front, const char *path, SaveOutcome *outcome);

// Writes back the kept save from before the newest write not undone yet
// (NextToUndo), as RunWrite writes a file, chosen once the dumper is ours
// (save_undo.cpp).
void RunUndo(SaveFrontEnd &front, SaveOutcome *outcome);

// Compares the cartridge's save with file, reading a second time when the
// first read differs: a single garbled read is no difference.
void RunVerify(SaveFrontEnd &front, const SaveImage file, SaveOutcome *outcome);

// ---- the steps, for the commands above and their tests ---------------------------

// Picks what a write without a file writes, into image, once the dumper is
// ours; false (outcome filled in) when the command ends there.
typedef bool (*ChooseKept)(const std::string &folder, SaveImage image, SaveOutcome *outcome);
// RunWrite's steps; with choose, path is null and choose says what goes in.
void RunWriteOf(SaveFrontEnd &front, const char *path, ChooseKept choose, SaveOutcome *outcome);

// Outcome of keeping the cartridge's save before a write.
enum KeepOutcome {
  KEEP_STORED,        // the save, read twice alike, is in the history
  KEEP_READ_FAILED,   // a read did not bring its whole chunk: nothing stored
  KEEP_READS_DIFFER,  // the two reads differ: nothing stored
  KEEP_TEST_BYTE,     // the test byte is changed and the repair failed: the
                      // save was stored with the test's `before` there
                      // (entry), unless file says otherwise
  KEEP_CARTRIDGE_CHANGED,  // byte 0 is neither the test's byte nor its write, or
                          // the rest of the test's read differs: another cartridge,
                          // whose save was stored as read (entry), unless file says
                          // otherwise
  KEEP_NOT_STORED,    // read well, but it could not be stored (file says why)
};

struct KeepResult {
  KeepOutcome outcome;
  SaveFileResult file;     // KEEP_NOT_STORED: the file problem
  std::string entry;       // the entry stored, or the path that failed
  unsigned char nowReads;  // KEEP_TEST_BYTE: what the byte at 0x6000 reads;
                           // KEEP_CARTRIDGE_CHANGED: what the byte at changedAt reads
  int changedAt;           // KEEP_CARTRIDGE_CHANGED: the first address unlike the test's read
  SaveImage image, again;  // the two reads, as far as they came
};

// Reads the cartridge's save twice, puts a garbled test byte right
// (CheckTestByte) and stores the save as a history entry, with no record
// yet; every step before the first write request, which is the caller's to
// send only on KEEP_STORED. The reads tell the cartridge: the test's first
// TEST_READ_SIZE bytes, with the test's byte or its write still there under
// a restore that read back garbled (repaired), are the cartridge tested;
// anything else is not.
void KeepPreviousSave(const TestByte &test, KeepResult *result, const TransferProgress *first = nullptr,
                      const TransferProgress *second = nullptr);
