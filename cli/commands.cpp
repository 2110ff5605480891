#include "cli/commands.h"

#include <string.h>
#include <time.h>

#include <vector>

#include "cli/messages.h"
#include "save/save.h"
#include "save/save_file.h"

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

// Connects and runs the storage test with scratch as its buffer: GO_ON, or
// the exit code after saying why not.
int PrepareCartridge(Console &console, SaveImage scratch) {
  if (!Connect(console)) return EXIT_LINK;
  switch (TestSaveMemoryConfirmed(scratch)) {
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
  return EXIT_LINK;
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
  DumperTurn turn(console);
  if (!turn.ok()) return EXIT_LINK;
  if (file.empty()) file = DefaultBackupName();
  std::string shown = console.displayPath(file);
  // Before any traffic: an earlier backup is kept unless the user says otherwise.
  if (!force && SaveFileExists(file.c_str())) {
    SayErr(console, kExists, shown.c_str());
    return EXIT_USAGE;
  }
  SaveImage image, again;
  int stop = PrepareCartridge(console, image);
  if (stop != GO_ON) return stop;
  unsigned char testByte = image[0];

  // Two whole reads: a dirty contact shows up as two different images.
  bool whole;
  {
    Progress progress(console, quiet, 2 * SAVE_SIZE);
    whole = ReadSaveImage(image, progress.hook()) == SAVE_SIZE &&
            ReadSaveImage(again, progress.hook()) == SAVE_SIZE;
  }
  if (!whole) {
    SayErr(console, kReadFailedText);
    SayErr(console, kLinkLost);
    SayErr(console, kNothingWritten);
    return EXIT_LINK;
  }
  Differences differences = Compare(image, again);
  if (differences.count > 0) {
    SayErr(console, kReadsDiffer, differences.count, differences.ranges.c_str());
    return EXIT_READS_DIFFER;
  }
  // The test byte reads as it did before the test, unless its restoring
  // write went wrong on the way: then the cartridge's save is changed.
  if (image[0] != testByte) {
    SayErr(console, kNoDumperText);
    SayErr(console, kTestByteChanged);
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

int WriteCommand(Console &console, const std::string &file, bool yes, bool quiet) {
  DumperTurn turn(console);
  if (!turn.ok()) return EXIT_LINK;
  std::string shown = console.displayPath(file);
  // The file is checked before the dumper hears anything.
  SaveImage image;
  int stop = ReadFile(console, file, image);
  if (stop != GO_ON) return stop;
  if (!yes) {
    if (!console.inputIsTerminal) {
      SayErr(console, kNeedsYes);
      return EXIT_USAGE;
    }
    console.err(Say(console, kConfirm, shown.c_str()));
    std::string answer;
    if (!console.readLine(&answer) || !IsYes(answer)) {
      SayErr(console, kCancelled);
      return EXIT_USAGE;
    }
  }
  SaveImage scratch;
  stop = PrepareCartridge(console, scratch);
  if (stop != GO_ON) return stop;

  SaveImage check;
  bool readBack;
  {
    Progress progress(console, quiet, 2 * SAVE_SIZE);
    readBack = WriteCartridgeMemory(SAVE_SIZE, image, progress.hook()) == SAVE_SIZE &&
               ReadSaveImage(check, progress.hook()) == SAVE_SIZE;
  }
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

int VerifyCommand(Console &console, const std::string &file, bool quiet) {
  DumperTurn turn(console);
  if (!turn.ok()) return EXIT_LINK;
  SaveImage image, cartridge;
  int stop = ReadFile(console, file, image);
  if (stop != GO_ON) return stop;
  if (!Connect(console)) return EXIT_LINK;
  bool whole;
  {
    Progress progress(console, quiet, SAVE_SIZE);
    whole = ReadSaveImage(cartridge, progress.hook()) == SAVE_SIZE;
  }
  if (!whole) {
    SayErr(console, kReadFailedText);
    SayErr(console, kLinkLost);
    return EXIT_LINK;
  }
  Differences differences = Compare(cartridge, image);
  if (differences.count == 0) {
    SayOut(console, kEqual);
    return EXIT_DONE;
  }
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
