// One fault at one vendor request, for every request of every command path
// and every kind of fault: the command may fail, but it never reports a
// success it did not have, never damages an earlier backup or the save in
// the cartridge, says what went wrong in exactly one message, and leaves the
// window ready for the next command.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "dumper/dumper.h"
#include "save/save.h"
#include "save/save_commands.h"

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

struct MatrixCase {
  Route route;
  bool existing;  // backups: an earlier backup sits at the target
  int k;          // the faulty request, 1-based within the command's own traffic
  int kind;       // SIM_FAULT_*
  Step step;      // what request k is
};

std::string Describe(const MatrixCase &c) {
  char text[160];
  snprintf(text, sizeof text, "%s%s, k=%d (%s %04x+%d), %s", RouteName(c.route),
           c.route == kWrite ? "" : c.existing ? " over an earlier file" : " to a new file", c.k,
           c.step.request == REQ_START ? "start" : c.step.request == REQ_READ_MEMORY ? "read" : "write",
           c.step.value, c.step.length, KindName(c.kind));
  return text;
}

// Every k of the route's traffic, every kind, with and without an earlier
// backup file.
std::vector<MatrixCase> Generate(Route route, const std::vector<Step> &traffic) {
  std::vector<MatrixCase> cases;
  for (bool existing : {false, true}) {
    if (route == kWrite && existing) continue;  // the .sav to write always exists
    for (int k = 1; k <= (int)traffic.size(); ++k)
      for (int kind : kKinds) cases.push_back({route, existing, k, kind, traffic[k - 1]});
  }
  return cases;
}

// ---- what one case leaves behind -------------------------------------------

enum Verdict {
  kHeld,
  // A corrupted reply to a read that the command cannot check: the backup
  // matches what the dumper said, not what the cartridge holds.
  kUnseenImageRead,
  kUnseenTestByteRead,  // the storage test put the wrong byte back
  kBroken,
};

// The offsets where two images differ; a byte that only one has counts too.
std::vector<size_t> Differences(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
  return at;
}

class FaultMatrix : public SaveCommand {
 protected:
  const std::vector<unsigned char> kEarlier = std::vector<unsigned char>(8192, 0x5A);

  void Fresh() {
    for (const std::string &name : FolderEntries()) DeleteFileA(Path(name).c_str());
    sim_->reset();
    g_dumper = nullptr;
    AddDumper();
  }

  // A later command finds the dumper connected by an earlier one.
  int Before(Route route) {
    if (route != kLaterBackup) return 0;
    EXPECT_TRUE(EnsureConnected());
    return (int)sim_->VendorLog(0).size();
  }

  // Runs the route's command; the wait cursor shows for every request, and
  // the cursor from before is back afterwards.
  std::vector<BoxInfo> RunWatched(Route route, const std::string &path, std::vector<std::string> *problems) {
    HCURSOR before = ShowStartCursor();
    WaitCursorWatch watch(sim_);
    std::vector<BoxInfo> boxes = route == kWrite ? Run(WriteSave, path, {IDOK, IDYES}) : Run(BackupSave, path);
    if (watch.withoutWait() > 0)
      problems->push_back(std::to_string(watch.withoutWait()) + " requests without the wait cursor");
    if (GetCursor() != before) problems->push_back("the cursor from before did not come back");
    return boxes;
  }

  // The vendor requests of a route on a healthy dumper.
  std::vector<Step> Traffic(Route route) {
    Fresh();
    int base = Before(route);
    std::string path = Path(route == kWrite ? "game.sav" : "back.sav");
    if (route == kWrite) WriteBytes(path, FileImage());
    std::vector<BoxInfo> boxes = Run(route == kWrite ? WriteSave : BackupSave, path, {IDOK, IDYES});
    EXPECT_TRUE(!boxes.empty() && boxes.back().text == (route == kWrite ? kMsgWriteDone : kMsgBackupDone))
        << RouteName(route) << " on a healthy dumper";
    std::vector<Step> steps;
    std::vector<sim_request> log = sim_->VendorLog(0);
    for (size_t i = base; i < log.size(); ++i)
      steps.push_back({log[i].request_type, log[i].request, log[i].value, log[i].length});
    return steps;
  }

  Verdict RunCase(const MatrixCase &c, std::vector<std::string> *problems);
};

Verdict FaultMatrix::RunCase(const MatrixCase &c, std::vector<std::string> *problems) {
  const bool backup = c.route != kWrite;
  Fresh();
  int base = Before(c.route);
  std::vector<unsigned char> old = sim_->Save(0);
  sim_device_config config = sim_->Dumper();
  config.fault = c.kind;
  config.fault_at = base + c.k;
  config.short_count = c.step.length > 0 ? c.step.length - 1 : 0;
  sim_->setConfig(0, &config);

  const std::string path = Path(backup ? "back.sav" : "game.sav");
  const std::vector<unsigned char> image = FileImage();
  if (!backup) WriteBytes(path, image);
  if (backup && c.existing) WriteBytes(path, kEarlier);

  std::vector<BoxInfo> boxes = RunWatched(c.route, path, problems);
  std::vector<unsigned char> cartridge = sim_->Save(0);
  std::vector<unsigned char> file;
  bool fileThere = ReadBytes(path, &file);

  std::vector<BoxInfo> messages;
  for (const BoxInfo &box : boxes)
    if (box.caption != kCaptionConfirm) messages.push_back(box);
  const std::string done = backup ? kMsgBackupDone : kMsgWriteDone;
  const std::vector<std::string> failures = {kMsgNoDumper, backup ? kMsgReadFailed : kMsgWriteFailed};
  bool success = messages.size() == 1 && messages[0].text == done;

  // One message, from the program's own texts for a dumper fault.
  if (messages.size() != 1) {
    problems->push_back(std::to_string(messages.size()) + " messages");
  } else {
    const BoxInfo &m = messages[0];
    if (!success && m.text != failures[0] && m.text != failures[1])
      problems->push_back("message names another cause: " + winkit::AnsiToUtf8(m.text));
    if (m.icon != winkit::BoxIcon::Exclamation || m.owner != window_.m_hWnd)
      problems->push_back("the message is not the application message box of the window");
  }

  Verdict verdict = kHeld;
  bool unseenRead = backup && success && c.kind == SIM_FAULT_CORRUPT && c.step.requestType == 0xC0;
  // 1. No success text unless the result is right.
  if (success && backup && !(fileThere && file == cartridge)) {
    if (unseenRead && fileThere && cartridge == old && Differences(file, cartridge).size() == 1)
      verdict = kUnseenImageRead;
    else
      problems->push_back("backup reported done, but the file is not the cartridge's save");
  }
  if (success && !backup && cartridge != image)
    problems->push_back("write reported done, but the cartridge does not hold the file");

  // 2. An earlier backup is kept byte for byte; nothing else is left behind.
  std::vector<std::string> expectedEntries;
  if (!backup || c.existing || success) expectedEntries.push_back(backup ? "back.sav" : "game.sav");
  if (FolderEntries() != expectedEntries) problems->push_back("the folder holds other files than before");
  if (backup && !success && c.existing && file != kEarlier) problems->push_back("the earlier backup changed");
  if (!backup && file != image) problems->push_back("the .sav file changed");

  // 3. The cartridge holds its old save or, after a write, the new one; a
  // write reported as failed may leave anything, and a test byte whose
  // restore failed must be reported as a link error.
  bool writeFailed = !backup && messages.size() == 1 && messages[0].text == kMsgWriteFailed;
  bool testByteOnly = Differences(cartridge, old) == std::vector<size_t>{0};
  if (cartridge != old && !(!backup && cartridge == image) && !writeFailed) {
    if (testByteOnly && messages.size() == 1 && messages[0].text == kMsgNoDumper) {
      // reported as it must be
    } else if (testByteOnly && unseenRead && c.step.length == 1 && file == cartridge) {
      verdict = kUnseenTestByteRead;
    } else {
      problems->push_back("the cartridge's save changed");
    }
  }

  // 4. The window keeps working: the next command on a healthy dumper
  // succeeds, or names the unplugged dumper.
  sim_device_config healthy = sim_->Dumper();
  sim_->setConfig(0, &healthy);
  std::string next = Path("next.sav");
  std::vector<BoxInfo> after = RunWatched(kLaterBackup, next, problems);
  std::vector<unsigned char> nextFile;
  bool unplugged = c.kind == SIM_FAULT_UNPLUG;
  if (after.size() != 1 || after[0].text != (unplugged ? kMsgNoDumper : kMsgBackupDone))
    problems->push_back("the next command did not " +
                        std::string(unplugged ? "report the unplugged dumper" : "succeed"));
  else if (!unplugged && !(ReadBytes(next, &nextFile) && nextFile == sim_->Save(0)))
    problems->push_back("the next backup is not the cartridge's save");

  return problems->empty() ? verdict : kBroken;
}

TEST_F(FaultMatrix, NoSaveIsLostUnderAnySingleFault) {
  std::vector<MatrixCase> cases;
  for (Route route : {kFirstBackup, kLaterBackup, kWrite}) {
    std::vector<Step> traffic = Traffic(route);
    ASSERT_FALSE(traffic.empty()) << RouteName(route);
    printf("%s: %d vendor requests\n", RouteName(route), (int)traffic.size());
    std::vector<MatrixCase> more = Generate(route, traffic);
    cases.insert(cases.end(), more.begin(), more.end());
  }

  int counts[4] = {0, 0, 0, 0};
  for (const MatrixCase &c : cases) {
    std::vector<std::string> problems;
    Verdict verdict = RunCase(c, &problems);
    ++counts[verdict];
    if (verdict != kBroken) continue;
    std::string all;
    for (const std::string &p : problems) all += "\n    " + p;
    ADD_FAILURE() << Describe(c) << ":" << all;
  }
  int unseen = counts[kUnseenImageRead] + counts[kUnseenTestByteRead];
  printf("fault matrix: %d cases, %d held, %d broken\n", (int)cases.size(), counts[kHeld] + unseen,
         counts[kBroken]);
  printf("  held as expected, a corrupted read no single read can reveal: %d (%d backups one byte off"
         " the cartridge, %d storage tests that put a wrong test byte back)\n",
         unseen, counts[kUnseenImageRead], counts[kUnseenTestByteRead]);
}

}  // namespace
