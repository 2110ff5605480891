// One fault at one vendor request, for every request of every command path
// and every kind of fault: the command may fail, but it never reports a
// success it did not have, never damages an earlier backup or the save in
// the cartridge, keeps the cartridge's save before every write that reaches
// it, says what went wrong in exactly one message, and leaves the window
// ready for the next command. The same after a storage test whose restore
// arrived garbled, for every way the command can end after the test: a
// second fault at each later request, and for a write a No at the second
// question, a file of the wrong size and a missing one.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "dumper/dumper.h"
#include "save/save.h"
#include "ui/save_commands.h"

namespace {

using winkit::BoxInfo;

// ---- the table -------------------------------------------------------------

enum Route { kFirstBackup, kLaterBackup, kWrite };

const char *RouteName(Route r) {
  return r == kFirstBackup ? "first backup" : r == kLaterBackup ? "later backup" : "write";
}

const int kKinds[] = {SIM_FAULT_FAIL, SIM_FAULT_STALL, SIM_FAULT_TIMEOUT,
                      SIM_FAULT_SHORT, SIM_FAULT_UNPLUG, SIM_FAULT_CORRUPT};
const char *KindName(int kind) {
  static const char *const names[] = {"none", "fail", "stall", "timeout", "short", "unplug", "corrupt"};
  return names[kind];
}

// One vendor request of a route as a healthy dumper sees it.
struct Step {
  int requestType;
  int request;
  int value;
  int length;
};

struct Fault {
  int k;      // the faulty request, 1-based within the command's own traffic; 0: none
  int kind;   // SIM_FAULT_*
  Step step;  // what request k is
};

// How a write that gets past the storage test ends, besides by a fault.
enum Ending {
  kAsAnswered,   // yes to both questions, a good file
  kSecondNo,     // no at the second question
  kShortFile,    // a file of 8191 bytes
  kMissingFile,  // no file at the path
};

struct MatrixCase {
  Route route;
  bool existing;  // backups: an earlier backup sits at the target
  Fault first;
  Fault second;  // a second fault later in the same run, or none
  Ending ending;
};

std::string DescribeFault(const Fault &f) {
  char text[80];
  snprintf(text, sizeof text, "k=%d (%s %04x+%d), %s", f.k,
           f.step.request == REQ_START         ? "start"
           : f.step.request == REQ_READ_MEMORY ? "read"
                                               : "write",
           f.step.value, f.step.length, KindName(f.kind));
  return text;
}

std::string Describe(const MatrixCase &c) {
  static const char *const endings[] = {"", ", then no at the second question", ", then a file of 8191 bytes",
                                        ", then no file"};
  std::string text = std::string(RouteName(c.route)) +
                     (c.route == kWrite ? ""
                      : c.existing      ? " over an earlier file"
                                        : " to a new file") +
                     ", " + DescribeFault(c.first);
  if (c.second.k != 0) text += ", then " + DescribeFault(c.second);
  return text + endings[c.ending];
}

// Every k of the route's traffic, every kind, with and without an earlier
// backup file.
std::vector<MatrixCase> Generate(Route route, const std::vector<Step> &traffic) {
  std::vector<MatrixCase> cases;
  for (bool existing : {false, true}) {
    if (route == kWrite && existing) continue;  // the .sav to write always exists
    for (int k = 1; k <= (int)traffic.size(); ++k)
      for (int kind : kKinds) cases.push_back({route, existing, {k, kind, traffic[k - 1]}, {}, kAsAnswered});
  }
  return cases;
}

// The storage test's restore request, counted as in Fault::k: every command
// sends the start request first.
int RestoreRequest(Route) { return 6; }

// After a garbled restore, which the test reads back, writes again and reads
// back (traffic holds the requests of that run): every way the command can
// end. A second fault at every later request, of the three kinds that end a
// command differently (a request refused, the dumper gone, a garbled
// reply: fail, timeout and short end as a stall does, and the native
// matrix runs them all); a write also stops at its second question or on a
// bad file. (Its end without any of these is the garbled restore among the
// single faults.)
std::vector<MatrixCase> GenerateAfterGarbledRestore(Route route, const std::vector<Step> &traffic) {
  std::vector<MatrixCase> cases;
  const int restore = RestoreRequest(route);
  const Fault garbled = {restore, SIM_FAULT_CORRUPT, traffic[restore - 1]};
  // An earlier file changes nothing of the cartridge's side: one of each backup.
  const bool existing = route == kLaterBackup;
  for (int k = restore + 1; k <= (int)traffic.size(); ++k)
    for (int kind : {SIM_FAULT_STALL, SIM_FAULT_UNPLUG, SIM_FAULT_CORRUPT})
      cases.push_back({route, existing, garbled, {k, kind, traffic[k - 1]}, kAsAnswered});
  if (route == kWrite)
    for (Ending ending : {kSecondNo, kShortFile, kMissingFile})
      cases.push_back({route, false, garbled, {}, ending});
  return cases;
}

// ---- what one case leaves behind -------------------------------------------

enum Verdict {
  kHeld,
  kBroken,
};

// What one case showed, beside its verdict, for the closing figures.
struct CaseNotes {
  bool silentlyWrong = false;   // a success reported on a wrong result
  bool touchedCartridge = false;  // a write chunk reached the cartridge
};

std::string Printed(const char *format, unsigned a, unsigned b, unsigned c) {
  char text[1024];
  snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The offsets where two images differ; a byte that only one has counts too.
std::vector<size_t> Differences(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
  return at;
}

class FaultMatrix : public SaveCommand {
 protected:
  void RunAll(bool afterGarbledRestore);
  const std::vector<unsigned char> kEarlier = std::vector<unsigned char>(8192, 0x5A);

  void Fresh() {
    for (const std::string &name : FolderEntries()) DeleteFileA(Path(name).c_str());
    ClearHistory();
    sim_->reset();
    g_dumper = nullptr;
    AddDumper();
  }

  // A later command: an earlier one found and started the dumper, and
  // closed it at its end, so the later one starts it again.
  int Before(Route route) {
    if (route != kLaterBackup) return 0;
    EXPECT_TRUE(EnsureConnected());
    ReleaseDumper();
    return (int)sim_->VendorLog(0).size();
  }

  // Runs the route's command; the wait cursor shows for every request, and
  // the cursor from before is back afterwards.
  std::vector<BoxInfo> RunWatched(Route route, const std::string &path, std::vector<std::string> *problems,
                                  std::vector<int> answers = {IDOK, IDYES}) {
    HCURSOR before = ShowStartCursor();
    WaitCursorWatch watch(sim_);
    std::vector<BoxInfo> boxes = route == kWrite ? Run(WriteSave, path, answers) : Run(BackupSave, path);
    if (watch.withoutWait() > 0)
      problems->push_back(std::to_string(watch.withoutWait()) + " requests without the wait cursor");
    if (GetCursor() != before) problems->push_back("the cursor from before did not come back");
    return boxes;
  }

  // The vendor requests of a route on a healthy dumper, or on one whose
  // only fault the command gets over.
  std::vector<Step> Traffic(Route route, const Fault &only = {}) {
    Fresh();
    int base = Before(route);
    sim_device_config config = sim_->Dumper();
    config.fault = only.kind;
    config.fault_at = only.k != 0 ? base + only.k : 0;
    sim_->setConfig(0, &config);
    std::string path = Path(route == kWrite ? "game.sav" : "back.sav");
    if (route == kWrite) WriteBytes(path, FileImage());
    std::vector<BoxInfo> boxes = Run(route == kWrite ? WriteSave : BackupSave, path, {IDOK, IDYES});
    EXPECT_TRUE(!boxes.empty() && boxes.back().text == (route == kWrite ? WriteDone().text : kMsgBackupDone))
        << RouteName(route)
        << (only.k != 0 ? " over a fault at " + DescribeFault(only) : " on a healthy dumper");
    std::vector<Step> steps;
    std::vector<sim_request> log = sim_->VendorLog(0);
    for (size_t i = base; i < log.size(); ++i)
      steps.push_back({log[i].request_type, log[i].request, log[i].value, log[i].length});
    return steps;
  }

  Verdict RunCase(const MatrixCase &c, std::vector<std::string> *problems, CaseNotes *notes);
};

Verdict FaultMatrix::RunCase(const MatrixCase &c, std::vector<std::string> *problems, CaseNotes *notes) {
  const bool backup = c.route != kWrite;
  Fresh();
  int base = Before(c.route);
  std::vector<unsigned char> old = sim_->Save(0);
  sim_device_config config = sim_->Dumper();
  config.fault = c.first.kind;
  config.fault_at = base + c.first.k;
  config.fault_again = c.second.kind;
  config.fault_again_at = c.second.k != 0 ? base + c.second.k : 0;
  const Step &shortStep = c.second.k != 0 && c.second.kind == SIM_FAULT_SHORT ? c.second.step : c.first.step;
  config.short_count = shortStep.length > 0 ? shortStep.length - 1 : 0;
  sim_->setConfig(0, &config);

  const std::string path = Path(backup ? "back.sav" : "game.sav");
  const std::vector<unsigned char> image = FileImage();
  // The file the command starts from, for a write; none for a missing one.
  const std::vector<unsigned char> start =
      c.ending == kShortFile ? std::vector<unsigned char>(8191, 0x11) : image;
  if (!backup && c.ending != kMissingFile) WriteBytes(path, start);
  if (backup && c.existing) WriteBytes(path, kEarlier);

  std::vector<BoxInfo> boxes =
      RunWatched(c.route, path, problems, {IDOK, c.ending == kSecondNo ? IDNO : IDYES});
  std::vector<unsigned char> cartridge = sim_->Save(0);
  std::vector<unsigned char> file;
  bool fileThere = ReadBytes(path, &file);
  std::vector<sim_request> sent = sim_->VendorLog(0);
  for (size_t i = base; i < sent.size(); ++i)
    if (sent[i].request == REQ_WRITE_MEMORY && sent[i].length > 1) notes->touchedCartridge = true;
  if ((int)sent.size() - base < std::max(c.first.k, c.second.k))
    problems->push_back("a faulty request was never sent");

  std::vector<BoxInfo> messages;
  int questions = 0;
  for (const BoxInfo &box : boxes)
    if (box.caption != kCaptionConfirm)
      messages.push_back(box);
    else
      ++questions;
  const std::string done = backup ? kMsgBackupDone : WriteDone().text;
  std::vector<std::string> failures = {kMsgNoDumper, kMsgReadFailed};
  // A write's failure names the kept save on its second line.
  const std::string failedText = !backup && !KeptSaves().empty() ? WithKeptSave(kMsgWriteFailed).text : "";
  if (!failedText.empty()) failures.push_back(failedText);
  // The byte at 0x6000 other than the storage test left it: the cartridge
  // counts as changed after the check, its save kept as read, nothing written.
  const bool changedCartridge = !backup && messages.size() == 1 &&
                                messages[0].text.compare(0, strlen(kMsgCartridgeChanged), kMsgCartridgeChanged) == 0 &&
                                messages[0].text.find(kMsgChangedKeptAt + NewestKept()) != std::string::npos;
  // The storage test could not put its byte back: the box names the save's
  // own value and what the byte reads now, or, with the dumper gone, what it
  // may read.
  const std::string byteLeft = Printed(kMsgTestByteLeft, old[0], cartridge[0], cartridge[0]);
  const std::string inDoubt = std::string(kMsgNoDumper) + "\n" +
                              std::string(kMsgTestByteInDoubt).substr(0, strstr(kMsgTestByteInDoubt, "0x%") - kMsgTestByteInDoubt);
  const bool namesTheByte =
      messages.size() == 1 && (messages[0].text == byteLeft || messages[0].text.compare(0, inDoubt.size(), inDoubt) == 0);
  if (namesTheByte) failures.push_back(messages[0].text);
  bool success = messages.size() == 1 && messages[0].text == done;

  // One message, from the program's own texts for a dumper fault, or the
  // one the ending calls for, which comes after the second question.
  if (c.ending != kAsAnswered && questions != 2)
    problems->push_back("the command did not get to its second question");
  if (c.ending == kSecondNo) {
    if (!messages.empty()) problems->push_back(std::to_string(messages.size()) + " messages after a no");
  } else if (messages.size() != 1) {
    problems->push_back(std::to_string(messages.size()) + " messages");
  } else if (c.ending == kMissingFile) {
    const BoxInfo &m = messages[0];
    if (m.text != "没有找到 " + path + "。" || m.icon != winkit::BoxIcon::Stop)
      problems->push_back("not the missing file's message: " + winkit::AnsiToUtf8(m.text));
  } else {
    const BoxInfo &m = messages[0];
    if (c.ending == kShortFile && m.text != kMsgWrongSize)
      problems->push_back("not the wrong size's message: " + winkit::AnsiToUtf8(m.text));
    if (c.ending == kAsAnswered && !success && !changedCartridge &&
        std::find(failures.begin(), failures.end(), m.text) == failures.end())
      problems->push_back("message names another cause: " + winkit::AnsiToUtf8(m.text));
    if (m.icon != winkit::BoxIcon::Exclamation || m.owner != window_.m_hWnd)
      problems->push_back("the message is not the application message box of the window");
  }

  // 1. No success text unless the result is right.
  if (success && backup && !(fileThere && file == cartridge && cartridge == old)) {
    notes->silentlyWrong = true;
    problems->push_back("backup reported done, but the file is not the cartridge's save as it was");
  }
  if (success && !backup && cartridge != image) {
    notes->silentlyWrong = true;
    problems->push_back("write reported done, but the cartridge does not hold the file");
  }

  // 2. An earlier backup is kept byte for byte; nothing else is left behind.
  std::vector<std::string> expectedEntries;
  if ((!backup && c.ending != kMissingFile) || c.existing || success)
    expectedEntries.push_back(backup ? "back.sav" : "game.sav");
  if (FolderEntries() != expectedEntries) problems->push_back("the folder holds other files than before");
  if (backup && !success && c.existing && file != kEarlier) problems->push_back("the earlier backup changed");
  if (!backup && c.ending != kMissingFile && file != start) problems->push_back("the .sav file changed");

  // 3. The cartridge holds its old save or, after a write, the new one. Only
  // a write that reached it may leave anything else (and is reported as
  // failed), and only the storage test may leave the test byte changed (and
  // is reported as a link error): when the dumper went away inside it, or
  // when a second fault met the repair of its garbled restore.
  bool writeFailed = messages.size() == 1 && !failedText.empty() && messages[0].text == failedText;
  bool testByteOnly = Differences(cartridge, old) == std::vector<size_t>{0};
  const int firstTestRequest = 2;  // after the start request
  bool insideTest = c.second.k != 0 ? c.second.k <= RestoreRequest(c.route) + 5
                                    : c.first.kind == SIM_FAULT_UNPLUG && c.first.k >= firstTestRequest &&
                                          c.first.k < firstTestRequest + 5;
  if (cartridge != old && !(!backup && cartridge == image) && !(writeFailed && notes->touchedCartridge)) {
    if (testByteOnly && insideTest && (namesTheByte || changedCartridge)) {
      // reported as it must be: the byte, with its own value and what it
      // reads or may read, or (a garbled restore read back garbled into the
      // old byte) a cartridge that no longer shows the test's byte, named
      // with its value then and now
    } else {
      if (success) notes->silentlyWrong = true;
      problems->push_back("the cartridge's save changed");
    }
  }

  // 4. Before every write that reached the cartridge, its save was kept;
  // a backup keeps nothing, and no kept save is half written.
  std::vector<std::string> saves = KeptSaves();
  if (notes->touchedCartridge && saves.size() != 1)
    problems->push_back("the cartridge was written without its save kept");
  if (notes->touchedCartridge && saves.size() == 1 && KeptBytes(saves[0]) != old) {
    char at[16];
    snprintf(at, sizeof at, "0x%04x", SAVE_BASE_ADDRESS + (int)Differences(KeptBytes(saves[0]), old)[0]);
    problems->push_back(
        "the cartridge was written over a kept save that is not its own (first difference at " +
        std::string(at) + ")");
  }
  // A backup keeps nothing; the index notes a byte it could not put back.
  if (backup && !Kept().empty() && !(namesTheByte && Kept() == std::vector<std::string>{"history.txt"}))
    problems->push_back("a backup left something in the history folder");
  for (const std::string &name : Kept())
    if (name != "history.txt" && !(name.size() > 4 && name.compare(name.size() - 4, 4, ".sav") == 0))
      problems->push_back("the history folder holds " + name);
  for (const std::string &name : saves)
    if (KeptBytes(name).size() != 8192) problems->push_back("a kept save of the wrong size: " + name);

  // 5. The window keeps working: the next command on a healthy dumper
  // succeeds, or names the unplugged dumper.
  sim_device_config healthy = sim_->Dumper();
  sim_->setConfig(0, &healthy);
  std::string next = Path("next.sav");
  std::vector<BoxInfo> after = RunWatched(kLaterBackup, next, problems);
  std::vector<unsigned char> nextFile;
  bool unplugged = c.first.kind == SIM_FAULT_UNPLUG || (c.second.k != 0 && c.second.kind == SIM_FAULT_UNPLUG);
  if (after.size() != 1 || after[0].text != (unplugged ? kMsgNoDumper : kMsgBackupDone))
    problems->push_back("the next command did not " +
                        std::string(unplugged ? "report the unplugged dumper" : "succeed"));
  else if (!unplugged && !(ReadBytes(next, &nextFile) && nextFile == sim_->Save(0)))
    problems->push_back("the next backup is not the cartridge's save");

  return problems->empty() ? kHeld : kBroken;
}

// Every case of one dimension, with its figures.
void FaultMatrix::RunAll(bool afterGarbledRestore) {
  std::vector<MatrixCase> cases;
  for (Route route : {kFirstBackup, kLaterBackup, kWrite}) {
    std::vector<Step> traffic = Traffic(route);
    ASSERT_FALSE(traffic.empty()) << RouteName(route);
    printf("%s: %d vendor requests\n", RouteName(route), (int)traffic.size());
    if (!afterGarbledRestore) {
      std::vector<MatrixCase> more = Generate(route, traffic);
      cases.insert(cases.end(), more.begin(), more.end());
      continue;
    }
    const int restore = RestoreRequest(route);
    std::vector<Step> afterGarbled = Traffic(route, {restore, SIM_FAULT_CORRUPT, traffic[restore - 1]});
    ASSERT_GT((int)afterGarbled.size(), restore) << RouteName(route);
    printf("%s: %d vendor requests after a garbled restore\n", RouteName(route), (int)afterGarbled.size());
    std::vector<MatrixCase> more = GenerateAfterGarbledRestore(route, afterGarbled);
    cases.insert(cases.end(), more.begin(), more.end());
  }

  int held = 0, broken = 0, silentlyWrong = 0, touched = 0;
  for (const MatrixCase &c : cases) {
    std::vector<std::string> problems;
    CaseNotes notes;
    Verdict verdict = RunCase(c, &problems, &notes);
    silentlyWrong += notes.silentlyWrong;
    touched += notes.touchedCartridge;
    if (verdict == kHeld) {
      ++held;
      continue;
    }
    ++broken;
    std::string all;
    for (const std::string &p : problems) all += "\n    " + p;
    ADD_FAILURE() << Describe(c) << ":" << all;
  }
  // The matrix over WinUSB names its way: ./test prints both side by side.
  // As the simulated DLLs read it: the C runtime's copy may not have it.
  char binding[256] = "";
  GetEnvironmentVariableA("BRANNOX_SIM_BINDING", binding, sizeof binding);
  printf("fault matrix%s%s: %d cases, %d held, %d broken\n", strstr(binding, "WinUSB") != nullptr ? " over WinUSB" : "",
         afterGarbledRestore ? " after a garbled restore" : "", (int)cases.size(), held, broken);
  printf("  silently wrong: %d; writes that reached the cartridge: %d, each after its save was kept\n",
         silentlyWrong, touched);
}

TEST_F(FaultMatrix, NoSaveIsLostUnderAnySingleFault) { RunAll(false); }

TEST_F(FaultMatrix, NoSaveIsLostAfterAGarbledRestore) { RunAll(true); }

}  // namespace
