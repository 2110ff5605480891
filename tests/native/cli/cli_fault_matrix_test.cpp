// Every kind of fault at every vendor request of brannox-cli's commands:
// whatever the dumper does, no save is lost or silently wrong. A success
// only on a right result; no earlier file changed; the cartridge changed
// only by the write, or at 0x6000 when the dumper went away inside the
// storage test (and then said so); before every write that reached the
// cartridge, its save kept whole in the history folder.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "save/save_history.h"
#include "tests/native/cli/cli_fixture.h"

namespace {

enum Route { kBackup, kBackupForce, kWrite, kVerify };

struct RouteInfo {
  const char *name;
  std::vector<std::string> args;  // "FILE" stands for the file's path
};

const RouteInfo kRoutes[] = {
    {"backup to a new file", {"backup", "FILE"}},
    {"backup --force over an earlier one", {"backup", "--force", "FILE"}},
    {"write", {"write", "--yes", "FILE"}},
    {"verify of an equal file", {"verify", "FILE"}},
};

const sim::TransferFault kKinds[] = {sim::TransferFault::FAIL,  sim::TransferFault::STALL,
                                     sim::TransferFault::TIMEOUT, sim::TransferFault::SHORT,
                                     sim::TransferFault::UNPLUG, sim::TransferFault::CORRUPT};
const char *const kKindNames[] = {"fail", "stall", "timeout", "short", "unplug", "corrupt"};

const std::vector<uint8_t> kEarlier(SAVE_SIZE, 0x5A);

// The offsets where two images differ; a byte that only one has counts too.
std::vector<size_t> Differences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
  return at;
}

struct Tally {
  int cases = 0, broken = 0, silentlyWrong = 0, touched = 0;
};

class CliFaultMatrix : public Cli {
 protected:
  // The file the route starts from; for verify, the cartridge's own save.
  std::vector<uint8_t> StartFile(Route route, const std::vector<uint8_t> &save) {
    switch (route) {
      case kBackup: return {};
      case kBackupForce: return kEarlier;
      case kWrite: return FileImage();
      case kVerify: return save;
    }
    return {};
  }

  int RunRoute(Route route, const std::vector<uint8_t> &file) {
    ClearFolders();
    if (route != kBackup) WriteBytes("f.sav", file);
    std::vector<std::string> args = kRoutes[route].args;
    for (std::string &a : args)
      if (a == "FILE") a = Path("f.sav");
    return Run(args);
  }

  void ClearFolders() {
    for (const std::string &name : Entries()) unlink(Path(name).c_str());
    system(("rm -rf " + data_.dir() + "/brannox").c_str());
  }

  // A fresh dumper for each run, on the one bus a test process may have:
  // the model is replaced, and plugged in again after an unplug. The last
  // run's connection goes, as it would with its process: each run connects
  // and says start.
  void Fresh(const sim::DeviceConfig &config) {
    if (g_dumper != nullptr) usb_close(g_dumper);
    g_dumper = nullptr;
    device(0) = sim::Device(config);
    bus().Replug(0);
  }

  // The route's vendor requests on a healthy dumper.
  std::vector<sim::Request> Traffic(Route route) {
    Fresh(Dumper());
    int exit = RunRoute(route, StartFile(route, device(0).Save()));
    EXPECT_EQ(exit, EXIT_DONE) << kRoutes[route].name << " on a healthy dumper: " << err_;
    return Sent();
  }

  // One case; what is wrong with it goes to problems.
  void RunCase(Route route, int k, int kind, const sim::Request &step, std::vector<std::string> *problems,
               Tally *tally);
};

void CliFaultMatrix::RunCase(Route route, int k, int kind, const sim::Request &step,
                             std::vector<std::string> *problems, Tally *tally) {
  sim::DeviceConfig config = Dumper();
  config.fault = kKinds[kind];
  config.faultAt = k;
  config.shortCount = step.length > 0 ? step.length - 1 : 0;
  Fresh(config);
  const std::vector<uint8_t> old = device(0).Save();
  const std::vector<uint8_t> start = StartFile(route, old);
  const int exit = RunRoute(route, start);
  if ((int)Sent().size() < k) problems->push_back("the faulty request was never sent: " + err_);
  const std::vector<uint8_t> cartridge = device(0).Save();
  const std::vector<uint8_t> file = ReadBytes("f.sav");

  bool touched = false;
  for (const sim::Request &r : Sent()) touched = touched || (r.request == REQ_WRITE_MEMORY && r.length > 1);
  tally->touched += touched;
  const bool backup = route == kBackup || route == kBackupForce;
  bool silentlyWrong = false;

  // 1. Success only on a right result; a failure by one of the dumper's exits.
  if (exit == EXIT_DONE) {
    if (backup && !(file == cartridge && cartridge == old))
      silentlyWrong = true, problems->push_back("backup done, but the file is not the save as it was");
    if (route == kWrite && cartridge != start)
      silentlyWrong = true, problems->push_back("write done, but the cartridge does not hold the file");
    if (route == kVerify && cartridge != start)
      silentlyWrong = true, problems->push_back("verify found them equal, but they differ");
  } else if (route == kVerify && exit == EXIT_DIFFERENT) {
    if (cartridge == start) problems->push_back("verify reported differences between equal saves");
  } else if (exit != EXIT_LINK && exit != EXIT_READS_DIFFER && !(route == kWrite && exit == EXIT_DIFFERENT)) {
    problems->push_back("exit " + std::to_string(exit) + ": " + err_);
  }

  // 2. An earlier file is kept byte for byte; nothing else is left behind.
  std::vector<std::string> expected;
  if (route != kBackup || exit == EXIT_DONE) expected.push_back("f.sav");
  if (Entries() != expected) problems->push_back("the folder holds other files than before");
  if (route != kBackup && !(backup && exit == EXIT_DONE) && file != start)
    problems->push_back("the file changed");

  // 3. The cartridge holds its old save, or after a write the file; only a
  // write that reached it may leave anything else, and only a dumper gone
  // inside the storage test may leave the test byte changed, if it says so.
  bool writeFailed = route == kWrite && exit != EXIT_DONE && touched;
  if (cartridge != old && !(route == kWrite && cartridge == start) && !writeFailed) {
    bool insideTest = k > kStart && k <= kTestRestore;
    if (Differences(cartridge, old) == std::vector<size_t>{0} && kKinds[kind] == sim::TransferFault::UNPLUG &&
        insideTest && exit == EXIT_LINK && err_.find("0x6000") != std::string::npos) {
      // told as it must be
    } else {
      silentlyWrong = silentlyWrong || exit == EXIT_DONE;
      problems->push_back("the cartridge's save changed");
    }
  }

  // 4. Before every write that reached the cartridge, its save was kept
  // whole; nothing else keeps anything.
  std::vector<std::string> kept = Kept();
  if (touched && (kept.size() != 1 || KeptBytes(kept[0]) != old))
    problems->push_back("the cartridge was written without its save kept");
  if (route != kWrite && !kept.empty()) problems->push_back("a command that writes nothing kept a save");
  for (const std::string &name : kept)
    if (KeptBytes(name).size() != SAVE_SIZE) problems->push_back("a kept save of the wrong size: " + name);

  tally->silentlyWrong += silentlyWrong;
}

TEST_F(CliFaultMatrix, NoSaveIsLostUnderAnySingleFault) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  Tally tally;
  for (Route route : {kBackup, kBackupForce, kWrite, kVerify}) {
    std::vector<sim::Request> traffic = Traffic(route);
    ASSERT_FALSE(traffic.empty()) << kRoutes[route].name;
    printf("%s: %d vendor requests\n", kRoutes[route].name, (int)traffic.size());
    for (int k = 1; k <= (int)traffic.size(); ++k)
      for (int kind = 0; kind < (int)(sizeof kKinds / sizeof kKinds[0]); ++kind) {
        std::vector<std::string> problems;
        RunCase(route, k, kind, traffic[k - 1], &problems, &tally);
        ++tally.cases;
        if (problems.empty()) continue;
        ++tally.broken;
        std::string all;
        for (const std::string &p : problems) all += "\n    " + p;
        ADD_FAILURE() << kRoutes[route].name << ", " << kKindNames[kind] << " at request " << k << ":" << all;
      }
  }
  printf("cli fault matrix: %d cases, %d held, %d broken\n", tally.cases, tally.cases - tally.broken,
         tally.broken);
  printf("  silently wrong: %d; writes that reached the cartridge: %d, each after its save was kept\n",
         tally.silentlyWrong, tally.touched);
}

}  // namespace
