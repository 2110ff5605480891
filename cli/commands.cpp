#include "cli/commands.h"

#include <string.h>
#include <time.h>

#include <vector>

#include "cli/messages.h"
#include "save/save.h"
#include "save/save_file.h"
#include "save/save_steps.h"

namespace {

enum { GO_ON = -1 };

// A device with the dumper's ids, as the search saw it.
struct Seen {
  std::string bus, device;
  DumperStatus status;
  int error;
  std::string manufacturer, product;
};

void Note(const DumperCandidate &c, void *context) {
  static_cast<std::vector<Seen> *>(context)->push_back(
      {c.bus, c.device, c.status, c.error, c.manufacturer, c.product});
}

// Why no device was taken, device by device, and what to do about it.
void SayWhyNone(Console &console, const std::vector<Seen> &seen) {
  SayErr(console, kNoDumperText);
  bool refused = false;
  for (const Seen &s : seen) {
    if (s.status == DUMPER_ACCESS_ERROR) {
      refused = true;
      SayErr(console, kCannotOpen, s.bus.c_str(), s.device.c_str(), s.error);
    } else if (s.status == DUMPER_NOT_FOUND) {
      SayErr(console, kWrongNames, s.bus.c_str(), s.device.c_str(), s.manufacturer.c_str(), s.product.c_str());
    }
  }
  // With no device listed, the library may be what is missing.
  long libraryError = seen.empty() ? UsbLibraryError() : 0;
  if (libraryError != 0)
    SayErr(console, kNoLibrary, libraryError);
  else if (seen.empty())
    SayErr(console, kNoDevice);
  const char *hint = refused ? AccessHint(console.language)
                     : libraryError != 0 ? NoLibraryHint(console.language)
                     : seen.empty() ? NotFoundHint(console.language)
                                    : "";
  if (*hint != '\0') console.err(std::string(hint) + "\n");
}

// Connects (once per process); false after saying why not.
bool Connect(Console &console) {
  std::vector<Seen> seen;
  if (EnsureConnectedQuietly(Note, &seen) == DUMPER_OK) return true;
  SayWhyNone(console, seen);
  return false;
}

void SayLinkLost(Console &console) {
  SayErr(console, kNoDumperText);
  SayErr(console, kLinkLost);
}

// Connects and runs the storage test: GO_ON, or the exit code after saying
// why not.
int PrepareCartridge(Console &console, TestByte *test) {
  if (!Connect(console)) return EXIT_LINK;
  switch (TestSaveMemory(test)) {
    case SAVE_MEMORY_WRITABLE:
      return GO_ON;
    case SAVE_MEMORY_NOT_WRITABLE:
      SayErr(console, kNoSaveMemoryText);
      SayErr(console, kNoSaveMemoryWhy);
      return EXIT_NO_SAVE_MEMORY;
    case SAVE_MEMORY_LINK_ERROR:
      break;
  }
  SayLinkLost(console);
  if (test->inDoubt) SayErr(console, kTestByteInDoubt, test->written, test->before);
  return EXIT_LINK;
}

void SayTestByteChanged(Console &console, const TestByte &test, unsigned char nowReads) {
  SayErr(console, kNoDumperText);
  SayErr(console, kTestByteChanged, nowReads, test.before, test.before);
}

// Reads the .sav file that write and verify work from: GO_ON, or EXIT_USAGE
// after saying why not.
int ReadFile(Console &console, const std::string &file, SaveImage image) {
  SaveFileResult read = ReadSaveFile(file.c_str(), image);
  if (read.ok()) return GO_ON;
  if (read.problem == SAVE_FILE_WRONG_SIZE) {
    SayErr(console, kWrongSizeText);
    SayErr(console, kWrongSizeWhy, console.displayPath(file).c_str());
  } else {
    SayFileProblem(console, read, file);
  }
  return EXIT_USAGE;
}

std::string DefaultBackupName() {
  time_t now = time(nullptr);
  char name[64];
  strftime(name, sizeof name, "save-%Y%m%d-%H%M%S.sav", localtime(&now));
  return name;
}

bool IsYes(std::string answer) {
  while (!answer.empty() && strchr(" \t\r\n", answer.back())) answer.pop_back();
  size_t start = answer.find_first_not_of(" \t");
  answer = start == std::string::npos ? "" : answer.substr(start);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes" ||
         answer == "是";
}

}  // namespace

int BackupCommand(Console &console, std::string file, bool force, bool quiet) {
  if (file.empty()) file = DefaultBackupName();
  std::string shown = console.displayPath(file);
  // Before any traffic: an earlier backup is kept unless the user says otherwise.
  if (!force && SaveFileExists(file.c_str())) {
    SayErr(console, kExists, shown.c_str());
    return EXIT_USAGE;
  }
  // From the first request to the last, no other Brannox program may talk
  // to the dumper; what needs none is told without waiting for it.
  DumperTurn turn(console);
  if (!turn.ok()) return EXIT_LINK;
  TestByte test;
  int stop = PrepareCartridge(console, &test);
  if (stop != GO_ON) return stop;

  // Two whole reads: a dirty contact shows up as two different images.
  SaveImage image, again;
  SaveReadTwice reads;
  {
    Progress progress(console, quiet);
    const TransferProgress *hook = progress.Pass(kPassReading1, SAVE_SIZE);
    progress.Pass(kPassReading2, SAVE_SIZE);  // in this order: arguments have none
    reads = ReadSaveTwice(image, again, hook, hook);
  }
  if (reads == SAVE_READ_CUT) {
    SayErr(console, kReadFailedText);
    SayErr(console, kLinkLost);
    SayErr(console, kNothingWritten);
    return EXIT_LINK;
  }
  if (reads == SAVE_READS_DIFFER) {
    Differences differences = Compare(image, again);
    SayErr(console, kReadsDiffer, differences.count, differences.ranges.c_str());
    return EXIT_READS_DIFFER;
  }
  // A garbled restoring write of the storage test is put right first.
  unsigned char nowReads;
  if (CheckTestByte(image, test, &nowReads) == TEST_BYTE_CHANGED) {
    SayTestByteChanged(console, test, nowReads);
    SayErr(console, kNothingWritten);
    return EXIT_LINK;
  }

  SaveFileResult written = ReplaceSaveFile(file.c_str(), image, force);
  if (written.problem == SAVE_FILE_EXISTS) {  // it appeared while we read
    SayErr(console, kExists, shown.c_str());
    return EXIT_USAGE;
  }
  if (!written.ok()) {
    SayFileProblem(console, written, file);
    SayErr(console, kNothingWritten);
    return EXIT_USAGE;
  }
  SayOut(console, kBackupDoneText, shown.c_str());
  return EXIT_DONE;
}

namespace {

// Asks before the cartridge's save is overwritten with what path holds;
// GO_ON, or EXIT_USAGE after saying why not.
int Confirm(Console &console, const std::string &path, bool yes) {
  if (yes) return GO_ON;
  if (!console.inputIsTerminal) {
    SayErr(console, kNeedsYes);
    return EXIT_USAGE;
  }
  console.err(Say(console, kConfirm, console.displayPath(path).c_str()));
  std::string answer;
  if (!console.readLine(&answer) || !IsYes(answer)) {
    SayErr(console, kCancelled);
    return EXIT_USAGE;
  }
  return GO_ON;
}

// The storage test, the cartridge's save kept in the history, then the
// image written and read back: what write and undo share once confirmed.
int KeepAndWrite(Console &console, const std::string &file, const SaveImage image, bool quiet) {
  // Confirmed: from here to the last request no other Brannox program may
  // talk to the dumper.
  DumperTurn turn(console);
  if (!turn.ok()) return EXIT_LINK;
  TestByte test;
  int stop = PrepareCartridge(console, &test);
  if (stop != GO_ON) return stop;

  KeepResult kept;
  SaveImage check;
  bool readBack = false;
  {
    Progress progress(console, quiet);
    const TransferProgress *hook = progress.Pass(kPassReading1, SAVE_SIZE);
    progress.Pass(kPassReading2, SAVE_SIZE);  // in this order: arguments have none
    KeepPreviousSave(test, file.c_str(), &kept, hook, hook);
    // Not one write request unless the save it replaces is safe on disk.
    if (kept.outcome == KEEP_STORED)
      readBack = WriteCartridgeMemory(SAVE_SIZE, image, progress.Pass(kPassWriting, SAVE_SIZE)) == SAVE_SIZE &&
                 ReadSaveImage(check, progress.Pass(kPassReadingBack, SAVE_SIZE)) == SAVE_SIZE;
  }
  switch (kept.outcome) {
    case KEEP_STORED:
      break;
    case KEEP_READ_FAILED:
      SayErr(console, kReadFailedText);
      SayErr(console, kLinkLost);
      SayErr(console, kNothingWrittenToCartridge);
      return EXIT_LINK;
    case KEEP_READS_DIFFER: {
      Differences differences = Compare(kept.image, kept.again);
      SayErr(console, kReadFailedText);
      SayErr(console, kReadsDifferBeforeWrite, differences.count, differences.ranges.c_str());
      SayErr(console, kNothingWrittenToCartridge);
      return EXIT_READS_DIFFER;
    }
    case KEEP_TEST_BYTE:
      SayTestByteChanged(console, test, kept.nowReads);
      SayErr(console, kNothingWrittenToCartridge);
      return EXIT_LINK;
    case KEEP_NOT_STORED:
      if (kept.file.problem == SAVE_FILE_BAD_PATH && kept.entry.empty())
        SayErr(console, kNoHistoryFolder);
      else
        SayFileProblem(console, kept.file, kept.entry);
      SayErr(console, kHistoryNotStored);
      return EXIT_USAGE;
  }
  SayOut(console, kKept, console.displayPath(kept.entry).c_str());

  std::string shown = console.displayPath(file);
  if (!readBack) {
    SayErr(console, kWriteFailedText);
    SayErr(console, kLinkLost);
    SayErr(console, kPartlyWritten, shown.c_str());
    return EXIT_LINK;
  }
  Differences differences = Compare(check, image);
  if (differences.count > 0) {
    SayErr(console, kWriteFailedText);
    SayErr(console, kWriteMismatch, differences.count, differences.ranges.c_str());
    SayErr(console, kPartlyWritten, shown.c_str());
    return EXIT_DIFFERENT;
  }
  SayOut(console, kWriteDoneText);
  return EXIT_DONE;
}

}  // namespace

int WriteCommand(Console &console, const std::string &file, bool yes, bool quiet) {
  // The file is checked before the dumper hears anything.
  SaveImage image;
  int stop = ReadFile(console, file, image);
  if (stop == GO_ON) stop = Confirm(console, file, yes);
  if (stop != GO_ON) return stop;
  return KeepAndWrite(console, file, image, quiet);
}

int UndoCommand(Console &console, bool yes, bool quiet) {
  std::string folder;
  if (!FindHistoryFolder(&folder, /*create=*/false).ok()) {
    SayErr(console, kNoHistoryFolder);
    return EXIT_USAGE;
  }
  std::vector<HistoryEntry> entries = ListHistory(folder);
  if (entries.empty()) {
    SayErr(console, kUndoNothing, folder.c_str());
    return EXIT_USAGE;
  }
  const std::string &newest = entries.front().path;
  SaveImage image;
  int stop = ReadFile(console, newest, image);
  if (stop == GO_ON) stop = Confirm(console, newest, yes);
  if (stop != GO_ON) return stop;
  return KeepAndWrite(console, newest, image, quiet);
}

int HistoryCommand(Console &console) {
  std::string folder;
  if (!FindHistoryFolder(&folder, /*create=*/false).ok()) {
    SayErr(console, kNoHistoryFolder);
    return EXIT_USAGE;
  }
  std::vector<HistoryEntry> entries = ListHistory(folder);
  if (entries.empty()) SayOut(console, kHistoryEmpty, folder.c_str());
  for (const HistoryEntry &e : entries) {
    std::string over = e.writtenOver.empty() ? Say(console, kNotRecorded) : console.displayPath(e.writtenOver);
    SayOut(console, kHistoryLine, e.when.c_str(), e.size, over.c_str(), console.displayPath(e.path).c_str());
  }
  return EXIT_DONE;
}

int VerifyCommand(Console &console, const std::string &file, bool quiet) {
  SaveImage image, cartridge, again;
  int stop = ReadFile(console, file, image);
  if (stop != GO_ON) return stop;
  DumperTurn turn(console);
  if (!turn.ok()) return EXIT_LINK;
  if (!Connect(console)) return EXIT_LINK;
  bool whole, differs;
  {
    Progress progress(console, quiet);
    whole = ReadSaveImage(cartridge, progress.Pass(kPassReading1, SAVE_SIZE)) == SAVE_SIZE;
    // A single garbled read is no difference: a second read decides.
    differs = whole && memcmp(cartridge, image, SAVE_SIZE) != 0;
    if (differs) whole = ReadSaveImage(again, progress.Pass(kPassReading2, SAVE_SIZE)) == SAVE_SIZE;
  }
  if (!whole) {
    SayErr(console, kReadFailedText);
    SayErr(console, kLinkLost);
    return EXIT_LINK;
  }
  if (!differs || memcmp(again, image, SAVE_SIZE) == 0) {
    SayOut(console, kEqual);
    return EXIT_DONE;
  }
  if (memcmp(again, cartridge, SAVE_SIZE) != 0) {
    Differences reads = Compare(cartridge, again);
    SayErr(console, kReadsDifferBeforeWrite, reads.count, reads.ranges.c_str());
    return EXIT_READS_DIFFER;
  }
  Differences differences = Compare(cartridge, image);
  SayOut(console, kDiffer, differences.count, differences.ranges.c_str());
  return EXIT_DIFFERENT;
}
int InfoCommand(Console &console) {
  // The search alone: string descriptors only, no request to the dumper.
  std::vector<Seen> seen;
  usb_dev_handle *handle = nullptr;
  if (OpenDumper(&handle, Note, &seen) != DUMPER_OK) {
    SayWhyNone(console, seen);
    return EXIT_LINK;
  }
  usb_close(handle);
  const Seen &found = seen.back();
  SayOut(console, kFound, found.bus.c_str(), found.device.c_str(), found.manufacturer.c_str(),
         found.product.c_str());
  return EXIT_DONE;
}
