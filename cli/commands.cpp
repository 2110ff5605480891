#include "cli/commands.h"

#include <string.h>
#include <time.h>

#include <vector>

#include "cli/front_end.h"
#include "cli/messages.h"
#include "save/dumper_lock.h"
#include "save/save_steps.h"

namespace {

enum { GO_ON = -1 };

// Reads the .sav file that write and verify work from: GO_ON, or EXIT_USAGE
// after saying why not.
int ReadFile(Console &console, const std::string &file, SaveImage image) {
  SaveFileResult read = ReadSaveFile(file.c_str(), image);
  if (read.ok()) return GO_ON;
  if (read.problem == SAVE_FILE_WRONG_SIZE) {
    SayErr(console, kWrongSizeText);
    SayErr(console, kWrongSizeWhy, file.c_str());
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

// Nobody can answer the write's question: EXIT_USAGE after saying so, before
// the dumper is waited for.
int NeedsAnswer(Console &console, bool yes) {
  if (yes || console.inputIsTerminal) return GO_ON;
  SayErr(console, kNeedsYes);
  return EXIT_USAGE;
}

}  // namespace

int BackupCommand(Console &console, std::string file, bool force, bool quiet) {
  if (file.empty()) file = DefaultBackupName();
  // Before any traffic: an earlier backup is kept unless the user says otherwise.
  if (!force && SaveFileExists(file.c_str())) {
    SayErr(console, kExists, file.c_str());
    return EXIT_USAGE;
  }
  CliFrontEnd front(console, /*yes=*/true, quiet, kStoppedBackup, file);
  SaveOutcome outcome;
  RunBackup(front, file.c_str(), force, &outcome);
  return front.Report(outcome, file, /*writing=*/false);
}

int WriteCommand(Console &console, const std::string &file, bool yes, bool quiet) {
  // The file is checked before the dumper hears anything; the steps read it
  // again when they need it.
  SaveImage image;
  int stop = ReadFile(console, file, image);
  if (stop == GO_ON) stop = NeedsAnswer(console, yes);
  if (stop != GO_ON) return stop;
  CliFrontEnd front(console, yes, quiet, kStoppedWrite);
  SaveOutcome outcome;
  RunWrite(front, file.c_str(), &outcome);
  return front.Report(outcome, file, /*writing=*/true);
}

int UndoCommand(Console &console, bool yes, bool quiet) {
  int stop = NeedsAnswer(console, yes);
  if (stop != GO_ON) return stop;
  CliFrontEnd front(console, yes, quiet, kStoppedWrite);
  SaveOutcome outcome;
  RunUndo(front, &outcome);
  return front.Report(outcome, "", /*writing=*/true);
}

int HistoryCommand(Console &console) {
  std::string folder;
  SaveFileResult found = FindHistoryFolder(&folder, /*create=*/false);
  std::vector<HistoryEntry> entries;
  if (found.ok()) found = ListHistory(folder, &entries);
  if (!found.ok()) {
    if (found.problem == SAVE_FILE_BAD_PATH && folder.empty())
      SayErr(console, kNoHistoryFolder);
    else
      SayFileProblem(console, found, folder);
    return EXIT_USAGE;
  }
  if (entries.empty()) SayOut(console, kHistoryEmpty, folder.c_str());
  int next = NextToUndo(entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry &e = entries[i];
    std::string over = e.writtenOver.empty() ? Say(console, kNotRecorded) : e.writtenOver;
    const Text &line = e.kind == HISTORY_UNDO          ? kHistoryUndoLine
                       : e.kind == HISTORY_NOT_WRITTEN ? kHistoryNotWrittenLine
                                                       : kHistoryLine;
    std::string text = Say(console, line, e.when.c_str(), e.size, over.c_str(), e.path.c_str());
    if (e.undone) text += Say(console, kHistoryUndone);
    if ((int)i == next) text += Say(console, kHistoryNext);
    console.out(text + "\n");
  }
  // Bytes the storage test could not put back: the index is readable, as
  // the listing above read it.
  std::vector<TestByteEvent> events;
  ListTestByteEvents(folder, &events);
  for (const TestByteEvent &e : events)
    SayOut(console, e.inDoubt ? kHistoryByteInDoubt : kHistoryByteLeft, e.when.c_str(), e.address, e.left, e.own);
  return EXIT_DONE;
}

int VerifyCommand(Console &console, const std::string &file, bool quiet) {
  SaveImage image;
  int stop = ReadFile(console, file, image);
  if (stop != GO_ON) return stop;
  CliFrontEnd front(console, /*yes=*/true, quiet, kStoppedVerify, file);
  SaveOutcome o;
  RunVerify(front, image, &o);
  if (o.end == END_DONE) {
    front.EndProgress();
    SayOut(console, kEqual);
    return front.Exit(EXIT_DONE);
  }
  if (o.end == END_FILES_DIFFER) {
    front.EndProgress();
    Differences differences = Compare(o.image, image);
    SayOut(console, kDiffer, differences.count, differences.ranges.c_str());
    return front.Exit(EXIT_DIFFERENT);
  }
  if (o.end == END_READS_DIFFER) {
    front.EndProgress();
    Differences reads = Compare(o.image, o.again);
    SayErr(console, kReadsDifferBeforeWrite, reads.count, reads.ranges.c_str());
    return front.Exit(EXIT_READS_DIFFER);
  }
  if (o.end == END_READ_CUT) {
    front.EndProgress();
    SayErr(console, kReadFailedText);
    SayErr(console, kLinkLost);
    return front.Exit(EXIT_LINK);
  }
  return front.Report(o, file, /*writing=*/false);  // busy, no dumper
}

int InfoCommand(Console &console) {
  // The search opens the dumper, and both Windows drivers allow one open:
  // without the lock info could take it from under another program's
  // command. It never waits: it only tells what is there.
  DumperLock lock;
  DumperLockStatus locked = lock.Take(0);
  if (locked == DUMPER_LOCK_BUSY) {
    SayErr(console, console.noWait ? kDumperBusyNoWait : kInfoDumperBusy);
    return EXIT_LINK;
  }
  if (locked == DUMPER_LOCK_FAILED) SayErr(console, kDumperLockFailed, DumperLockName(), lock.error());
  // The search alone: string descriptors only, no request to the dumper.
  std::vector<Seen> seen;
  usb_dev_handle *handle = nullptr;
  if (OpenDumper(&handle, NoteSeen, &seen) != DUMPER_OK) {
    SayWhyNone(console, seen);
    return EXIT_LINK;
  }
  usb_close(handle);
  const Seen &found = seen.back();
  SayOut(console, kFound, found.bus.c_str(), found.device.c_str(), found.manufacturer.c_str(),
         found.product.c_str());
  const char *way = UsbWayName(found.bus.c_str());  // named where there are two
  if (*way != '\0') SayOut(console, kFoundDriver, way);
  return EXIT_DONE;
}
