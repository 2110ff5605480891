// Every kind of fault at every vendor request of brannox-cli's commands:
// whatever the dumper does, no save is lost or silently wrong. A success
// only on a right result; no earlier file changed; the cartridge changed
// only by the write, or at 0x6000 when the dumper went away inside the
// storage test (and then said so); before every write that reached the
// cartridge, its save kept whole in the history folder. Then the same after
// a storage test whose restore arrived garbled: with a second fault of every
// kind at every later request, and with none.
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

// A fault of kind kKinds[kind] at vendor request `at` of the run; at 0: none.
struct Fault {
  int kind;
  int at;
};

// One run: a fault, and maybe a second one later.
struct MatrixCase {
  Route route;
  Fault first, second;
};

std::string Describe(const MatrixCase &c) {
  std::string text = std::string(kRoutes[c.route].name) + ", " + kKindNames[c.first.kind] + " at request " +
                     std::to_string(c.first.at);
  if (c.second.at != 0)
    text += ", then " + std::string(kKindNames[c.second.kind]) + " at request " + std::to_string(c.second.at);
  return text;
}

const int kCorrupt = 5;  // in kKinds
// The storage test's restore arrives garbled: it is read back wrong, written
// again and read back (two requests more, and two more again when those
// fail), whatever comes after.
const Fault kGarbledRestore = {kCorrupt, kTestRestore};
// The last request that can still belong to the storage test after it.
const int kLastRepair = kTestRestoreRead + 4;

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

  // The dumper of a case: its faults, a short one cut one byte short.
  sim::DeviceConfig Faulty(const MatrixCase &c, const std::vector<sim::Request> &traffic) {
    sim::DeviceConfig config = Dumper();
    config.fault = kKinds[c.first.kind];
    config.faultAt = c.first.at;
    config.faultAgainAt = c.second.at;
    config.faultAgain = c.second.at != 0 ? kKinds[c.second.kind] : sim::TransferFault::NONE;
    const Fault &shortOne =
        c.second.at != 0 && config.faultAgain == sim::TransferFault::SHORT ? c.second : c.first;
    if (shortOne.at >= 1 && shortOne.at <= (int)traffic.size()) {
      int length = traffic[shortOne.at - 1].length;
      config.shortCount = length > 0 ? length - 1 : 0;
    }
    return config;
  }

  // The route's vendor requests on a dumper with only the given fault
  // (at 0: a healthy one), which the command gets over.
  std::vector<sim::Request> Traffic(Route route, Fault only) {
    sim::DeviceConfig config = Dumper();
    config.fault = only.at != 0 ? kKinds[only.kind] : sim::TransferFault::NONE;
    config.faultAt = only.at;
    Fresh(config);
    int exit = RunRoute(route, StartFile(route, device(0).Save()));
    EXPECT_EQ(exit, EXIT_DONE) << kRoutes[route].name << " with "
                               << (only.at != 0 ? kKindNames[only.kind] : "no") << " fault at request "
                               << only.at << ": " << err_;
    return Sent();
  }

  // One case, on the vendor requests its route sends without the second
  // fault; what is wrong with it goes to problems.
  void RunCase(const MatrixCase &c, const std::vector<sim::Request> &traffic,
               std::vector<std::string> *problems, Tally *tally);
};

void CliFaultMatrix::RunCase(const MatrixCase &c, const std::vector<sim::Request> &traffic,
                             std::vector<std::string> *problems, Tally *tally) {
  const Route route = c.route;
  const int k = std::max(c.first.at, c.second.at);  // the last fault
  Fresh(Faulty(c, traffic));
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
    // Two reads garbled alike are all the program can see: no fault of its.
    bool sameByteTwice = c.second.at != 0 && c.first.kind == kCorrupt && c.second.kind == kCorrupt &&
                         traffic[c.first.at - 1].request == REQ_READ_MEMORY &&
                         traffic[c.second.at - 1].request == REQ_READ_MEMORY &&
                         traffic[c.first.at - 1].value == traffic[c.second.at - 1].value;
    if (cartridge == start && !sameByteTwice)
      problems->push_back("verify reported differences between equal saves");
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
  // write that reached it may leave anything else, and only the storage test
  // may leave the test byte changed, if it says so: when the dumper went
  // away inside it, when its garbled restore could not be put right, or when
  // that restore read back garbled into the old byte, which a write then
  // takes for a changed cartridge (naming the byte then and now).
  bool writeFailed = route == kWrite && exit != EXIT_DONE && touched;
  if (cartridge != old && !(route == kWrite && cartridge == start) && !writeFailed) {
    bool insideTest = c.second.at != 0 ? k <= kLastRepair
                                       : k > kStart && k <= kTestRestore &&
                                             kKinds[c.first.kind] == sim::TransferFault::UNPLUG;
    if (Differences(cartridge, old) == std::vector<size_t>{0} && insideTest && exit == EXIT_LINK &&
        err_.find("0x6000") != std::string::npos) {
      // told as it must be
    } else {
      silentlyWrong = silentlyWrong || exit == EXIT_DONE;
      problems->push_back("the cartridge's save changed");
    }
  }

  // 4. Before every write that reached the cartridge, its save was kept
  // whole; nothing else keeps anything.
  std::vector<std::string> kept = Kept();
  if (touched && kept.size() != 1) problems->push_back("the cartridge was written without its save kept");
  if (touched && kept.size() == 1 && KeptBytes(kept[0]) != old) {
    char at[16];
    snprintf(at, sizeof at, "0x%04zx", SAVE_BASE_ADDRESS + Differences(KeptBytes(kept[0]), old)[0]);
    problems->push_back(
        "the cartridge was written over a kept save that is not its own (first difference at " +
        std::string(at) + ")");
  }
  if (route != kWrite && !kept.empty()) problems->push_back("a command that writes nothing kept a save");
  for (const std::string &name : kept)
    if (KeptBytes(name).size() != SAVE_SIZE) problems->push_back("a kept save of the wrong size: " + name);

  tally->silentlyWrong += silentlyWrong;
}

TEST_F(CliFaultMatrix, NoSaveIsLostUnderAnySingleFault) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  const int kinds = (int)(sizeof kKinds / sizeof kKinds[0]);
  Tally tally;
  for (Route route : {kBackup, kBackupForce, kWrite, kVerify}) {
    // One fault at each request; then a garbled restore (for verify, which
    // has no storage test, a garbled read there), followed by nothing more
    // or by a fault of each kind at each later request.
    std::vector<sim::Request> traffic = Traffic(route, {0, 0});
    std::vector<sim::Request> afterGarbled = Traffic(route, kGarbledRestore);
    ASSERT_FALSE(traffic.empty()) << kRoutes[route].name;
    ASSERT_GT((int)afterGarbled.size(), kTestRestore) << kRoutes[route].name;
    printf("%s: %d vendor requests, %d after a garbled restore\n", kRoutes[route].name, (int)traffic.size(),
           (int)afterGarbled.size());
    std::vector<MatrixCase> cases;
    for (int k = 1; k <= (int)traffic.size(); ++k)
      for (int kind = 0; kind < kinds; ++kind) cases.push_back({route, {kind, k}, {0, 0}});
    // (Its end without a second fault is the garbled restore among the
    // single faults above.)
    for (int k = kTestRestore + 1; k <= (int)afterGarbled.size(); ++k)
      for (int kind = 0; kind < kinds; ++kind) cases.push_back({route, kGarbledRestore, {kind, k}});
    for (const MatrixCase &c : cases) {
      std::vector<std::string> problems;
      RunCase(c, c.second.at != 0 ? afterGarbled : traffic, &problems, &tally);
      ++tally.cases;
      if (problems.empty()) continue;
      ++tally.broken;
      std::string all;
      for (const std::string &p : problems) all += "\n    " + p;
      ADD_FAILURE() << Describe(c) << ":" << all;
    }
  }
  printf("cli fault matrix: %d cases, %d held, %d broken\n", tally.cases, tally.cases - tally.broken,
         tally.broken);
  printf("  silently wrong: %d; writes that reached the cartridge: %d, each after its save was kept\n",
         tally.silentlyWrong, tally.touched);
}

}  // namespace
