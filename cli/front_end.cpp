#include "cli/front_end.h"

#include <string.h>

#include "cli/signals.h"

void NoteSeen(const DumperCandidate &c, void *seen) {
  static_cast<std::vector<Seen> *>(seen)->push_back(
      {c.bus, c.device, c.status, c.error, c.manufacturer, c.product});
}

void SayWhyNone(Console &console, const std::vector<Seen> &seen) {
  SayErr(console, kNoDumperText);
  bool refused = false;
  for (const Seen &s : seen) {
    if (s.status == DUMPER_ACCESS_ERROR) {
      refused = true;
      // Where there are two ways to the dumper, the one it was tried by.
      const char *way = UsbWayName(s.bus.c_str());
      if (*way != '\0')
        SayErr(console, kCannotOpenThrough, s.bus.c_str(), s.device.c_str(), way, s.error);
      else
        SayErr(console, kCannotOpen, s.bus.c_str(), s.device.c_str(), s.error);
    } else if (s.status == DUMPER_NOT_FOUND) {
      SayErr(console, kWrongNames, s.bus.c_str(), s.device.c_str(), s.manufacturer.c_str(), s.product.c_str());
    }
  }
  // With no device listed, libusb0.dll may be what is missing; a device
  // bound to WinUSB would have been listed without it.
  long libraryError = seen.empty() ? UsbLibraryError() : 0;
  if (libraryError != 0)
    SayErr(console, kNoLibraryNorWinUsb, libraryError);
  else if (seen.empty())
    SayErr(console, kNoDevice);
  const char *hint = refused ? AccessHint(console.language)
                     : libraryError != 0 ? NoLibraryHint(console.language)
                     : seen.empty() ? NotFoundHint(console.language)
                                    : "";
  if (*hint != '\0') console.err(std::string(hint) + "\n");
}

bool IsYes(std::string answer) {
  while (!answer.empty() && strchr(" \t\r\n", answer.back())) answer.pop_back();
  size_t start = answer.find_first_not_of(" \t");
  answer = start == std::string::npos ? "" : answer.substr(start);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes" ||
         answer == "是";
}

std::string SignalLine(const Console &console, const std::string &text) {
  return (console.errorIsTerminal ? "\n" : "") + text + "\n";
}

CliFrontEnd::CliFrontEnd(Console &console, bool yes, bool quiet, const Text &stopped, const std::string &shown)
    : console_(console), yes_(yes), quiet_(quiet), stopped_(Say(console, stopped, shown.c_str())) {
  SetSignalLines(SignalLine(console, stopped_), SignalLine(console, Say(console, kSignalHeld)));
  SetSignalMoment(SIGNALS_STOP);
}

void CliFrontEnd::WaitingForDumper() { SayErr(console_, kDumperBusy); }

// Rather the old behaviour than no backup at all: the lock's file or mutex
// is refused only on a system set up very unusually.
void CliFrontEnd::LockRefused(long error) { SayErr(console_, kDumperLockFailed, DumperLockName(), error); }

DumperStatus CliFrontEnd::Connect() {
  seen_.clear();
  return EnsureConnectedQuietly(NoteSeen, &seen_);
}

bool CliFrontEnd::Confirm(SaveQuestion question, const SaveQuestionFacts &facts) {
  if (yes_ || question == QUESTION_AGAIN) return true;  // one question on the console
  if (facts.undoing != nullptr) {
    const HistoryEntry &e = *facts.undoing;
    std::string over = e.writtenOver.empty() ? Say(console_, kNotRecorded) : e.writtenOver;
    console_.err(Say(console_, kConfirmUndo, e.when.c_str(), over.c_str(), e.path.c_str()));
  } else {
    console_.err(Say(console_, kConfirm, facts.path));
  }
  std::string answer;
  return console_.readLine(&answer) && IsYes(answer);  // Ctrl-C here ends in readLine
}

void CliFrontEnd::Progress(SavePass pass, int done, int planned) {
  static const Text *const kLabels[] = {&kPassTest, &kPassReading1, &kPassReading2, &kPassWriting,
                                        &kPassReadingBack};
  (void)planned;  // the bar shows each pass on its own
  if (!bar_) bar_.emplace(console_, quiet_);
  if (pass != pass_) {
    pass_ = pass;
    passStart_ = done;
  }
  bar_->Show(*kLabels[pass], done - passStart_, PassRequests(pass));
  // The second read is whole: the file it feeds (the backup, the kept save)
  // comes next, and a signal must not leave half of it behind.
  if (pass == PASS_READING_2 && done - passStart_ >= PassRequests(pass)) SetSignalMoment(SIGNALS_HOLD);
}

bool CliFrontEnd::StopRequested() {
  if (HeldSignalExit() != 0) return true;
  SetSignalMoment(SIGNALS_STOP);
  return false;
}

// Refused when the session ends before a change: the command then stops, with 143.
bool CliFrontEnd::BeginChanging() { return SetSignalMoment(SIGNALS_HOLD_SAYING); }

// After a change the command stays held until its next step asks whether to
// stop, or until it ends: what is left of it is quick and tells the outcome.
void CliFrontEnd::ChangingCartridge(bool changing) {
  SetSignalMoment(changing ? SIGNALS_HOLD_SAYING : SIGNALS_HOLD);
}

namespace {

void SayLinkLost(Console &console) {
  SayErr(console, kNoDumperText);
  SayErr(console, kLinkLost);
}

void SayHistoryProblem(Console &console, const SaveOutcome &o) {
  if (o.file.problem == SAVE_FILE_BAD_PATH && o.path.empty())
    SayErr(console, kNoHistoryFolder);
  else
    SayFileProblem(console, o.file, o.path);
  // Kept, and named above: only its record failed.
  SayErr(console, o.kept.empty() ? kHistoryNotStored : kHistoryNotRecorded);
}

}  // namespace

int CliFrontEnd::Report(const SaveOutcome &o, const std::string &file, bool writing) {
  return Exit(Tell(o, file, writing));
}

int CliFrontEnd::Exit(int code) const {
  int held = HeldSignalExit();
  return held != 0 ? held : code;
}

int CliFrontEnd::Tell(const SaveOutcome &o, const std::string &file, bool writing) {
  EndProgress();
  // A write names its file (undo: the kept save it wrote back).
  std::string shown = file.empty() ? o.undone.path : file;
  const Text &untouched = writing ? kNothingWrittenToCartridge : kNothingWritten;
  // The kept save first, whatever follows: another cartridge's is its own.
  if (!o.kept.empty()) SayOut(console_, o.end == END_CARTRIDGE_CHANGED ? kKeptChanged : kKept, o.kept.c_str());
  switch (o.end) {
    case END_DONE:
      if (o.kept.empty()) {
        SayOut(console_, kBackupDoneText, shown.c_str());
      } else {
        SayOut(console_, kWriteDoneText);
      }
      return EXIT_DONE;
    case END_DECLINED:
      SayErr(console_, kCancelled);
      return EXIT_USAGE;
    case END_STOPPED:  // a signal held through the last step
      console_.err(stopped_ + "\n");
      return EXIT_USAGE;
    case END_DUMPER_BUSY:
      if (console_.noWait)
        SayErr(console_, kDumperBusyNoWait);
      else
        SayErr(console_, kDumperStillBusy, (DumperLockWaitMs() + 999) / 1000);
      return EXIT_LINK;
    case END_NO_DUMPER:
      SayWhyNone(console_, seen_);
      return EXIT_LINK;
    case END_NO_FILE:  // the console always names one
      return EXIT_USAGE;
    case END_HISTORY_UNUSABLE:
    case END_NOT_KEPT:
      SayHistoryProblem(console_, o);
      return EXIT_USAGE;
    case END_NOTHING_KEPT:
      SayErr(console_, kUndoNothing, o.path.c_str());
      return EXIT_USAGE;
    case END_NOTHING_TO_UNDO:
      SayErr(console_, kUndoNothingLeft, o.path.c_str());
      return EXIT_USAGE;
    case END_FILE_PROBLEM:
      if (o.file.problem == SAVE_FILE_EXISTS) {
        SayErr(console_, kExists, shown.c_str());
      } else if (o.file.problem == SAVE_FILE_WRONG_SIZE) {
        SayErr(console_, kWrongSizeText);
        SayErr(console_, kWrongSizeWhy, shown.c_str());
      } else {
        SayFileProblem(console_, o.file, o.path);
        if (!writing) SayErr(console_, kNothingWritten);
      }
      return EXIT_USAGE;
    case END_NO_SAVE_MEMORY:
      SayErr(console_, kNoSaveMemoryText);
      SayErr(console_, kNoSaveMemoryWhy);
      return EXIT_NO_SAVE_MEMORY;
    case END_LINK_LOST:
      SayLinkLost(console_);
      if (o.test.inDoubt) SayErr(console_, kTestByteInDoubt, o.test.written, o.test.before);
      return EXIT_LINK;
    case END_TEST_BYTE_CHANGED:
      SayErr(console_, kNoDumperText);
      SayErr(console_, kTestByteChanged, o.test.before, o.test.nowReads, o.test.nowReads,
             Say(console_, o.byteRecorded ? kHistoryKeepsByte : kHistoryLostByte).c_str());
      SayErr(console_, untouched);
      return EXIT_LINK;
    case END_READ_CUT:
      SayErr(console_, kReadFailedText);
      SayErr(console_, kLinkLost);
      SayErr(console_, untouched);
      return EXIT_LINK;
    case END_READS_DIFFER: {
      Differences differences = Compare(o.image, o.again);
      if (writing) {
        SayErr(console_, kReadFailedText);
        SayErr(console_, kReadsDifferBeforeWrite, differences.count, differences.ranges.c_str());
        SayErr(console_, untouched);
      } else {
        SayErr(console_, kReadsDiffer, differences.count, differences.ranges.c_str());
      }
      return EXIT_READS_DIFFER;
    }
    case END_KEPT_BYTE_DIFFERS:
      SayErr(console_, kNoDumperText);
      SayErr(console_, kKeptByteDiffersText, o.nowReads, o.test.before, o.test.before);
      SayErr(console_, untouched);
      return EXIT_LINK;
    case END_CARTRIDGE_CHANGED:  // a link error's exit: the dumper's side, try again
      SayErr(console_, kCartridgeChangedText);
      SayErr(console_, kCartridgeChangedWhy, o.changedAt, o.checked, o.nowReads);
      return EXIT_LINK;
    case END_WRITE_CUT:
      SayErr(console_, kWriteFailedText);
      SayErr(console_, kLinkLost);
      SayErr(console_, kPartlyWritten, shown.c_str());
      return EXIT_LINK;
    case END_WRITE_MISMATCH: {
      Differences differences = Compare(o.image, o.again);
      SayErr(console_, kWriteFailedText);
      SayErr(console_, kWriteMismatch, differences.count, differences.ranges.c_str());
      SayErr(console_, kPartlyWritten, shown.c_str());
      return EXIT_DIFFERENT;
    }
    case END_FILES_DIFFER:
      break;  // verify's own
  }
  return EXIT_USAGE;
}
