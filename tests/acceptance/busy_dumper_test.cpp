// The dialog and brannox-cli.exe on one dumper at the same time: the one
// that comes second waits for the first to finish, and then does its work
// as if it had been alone. The simulated dumper takes the time of a
// low-speed device for the command-line tool (BRANNOX_SIM_LATENCY), and
// notes which process sent each request. Then programs that take turns
// on one dumper, each closing it after its command.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "res/resource.h"
#include "sim/sim_state.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;

namespace {

typedef std::vector<unsigned char> Bytes;

class BusyDumper : public ::testing::Test {
 protected:
  void SetUp() override {
    cli_ = winkit::ExeDir() + "brannox-cli.exe";
    if (!FileExists(cli_)) GTEST_SKIP() << "no brannox-cli.exe beside the tests";
    dir_ = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    state_ = dir_ + "sim.state";
    // A lock of this test's own; both programs inherit it.
    lock_ = "brannox-acceptance-" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("BRANNOX_TEST_DUMPER_LOCK", lock_.c_str());
    sim::Bus bus;
    bus.Add();
    ASSERT_TRUE(sim::SaveState(state_, bus));
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = (unsigned char)(i * 11 + 7);
    ASSERT_TRUE(WriteBytes(dir_ + "game.sav", image_));
  }
  void TearDown() override { SetEnvironmentVariableA("BRANNOX_TEST_DUMPER_LOCK", nullptr); }

  // brannox-cli.exe writing game.sav into the cartridge, a few seconds long.
  void StartWrite() {
    ASSERT_TRUE(cliRun_.Start("\"" + cli_ + "\" -q write --yes game.sav",
                              {{"BRANNOX_SIM_STATE", state_}, {"BRANNOX_SIM_LATENCY", "1000,1000"}}, dir_));
    // At work, and so holding the dumper, once it has sent a vendor request.
    bool atWork = winkit::WaitUntil(
        [&] {
          for (const sim::Request &r : Log())
            if (r.process == (int)cliRun_.Id() && r.isVendor()) return true;
          return false;
        },
        30000, 100);
    ASSERT_TRUE(atWork) << "brannox-cli.exe sent no request";
  }

  std::vector<sim::Request> Log() const {
    sim::Bus bus;
    if (!sim::LoadState(state_, &bus) || bus.size() == 0) return {};
    return bus[0].log();
  }
  Bytes Cartridge() const {
    sim::Bus bus;
    if (!sim::LoadState(state_, &bus) || bus.size() == 0) return {};
    std::vector<uint8_t> save = bus[0].Save();
    return Bytes(save.begin(), save.end());
  }

  std::string cli_, dir_, state_, lock_;
  Bytes image_ = Bytes(8192);
  winkit::Process cliRun_;
  BrannoxSession app_;
};

TEST_F(BusyDumper, TheDialogWaitsForTheCommandLineTool) {
  ASSERT_TRUE(app_.Launch(state_));
  std::string backup = dir_ + "backup.sav";
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, backup));
  ASSERT_NO_FATAL_FAILURE(StartWrite());

  std::vector<winkit::BoxInfo> boxes = app_.RunCommand(IDC_RUN_BACKUP, {IDOK});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "存档保存完成");
  DWORD code = 1;
  ASSERT_TRUE(cliRun_.WaitExit(60000, &code));
  EXPECT_EQ(code, 0u);

  // Every request of the tool before the dialog's first.
  std::vector<int> senders;
  for (const sim::Request &r : Log()) senders.push_back(r.process);
  DWORD dialog = app_.process().Id();
  ASSERT_NE(std::count(senders.begin(), senders.end(), (int)dialog), 0);
  ASSERT_NE(std::count(senders.begin(), senders.end(), (int)cliRun_.Id()), 0);
  size_t firstOfDialog = std::find(senders.begin(), senders.end(), (int)dialog) - senders.begin();
  size_t lastOfTool = senders.rend() - std::find(senders.rbegin(), senders.rend(), (int)cliRun_.Id()) - 1;
  EXPECT_LT(lastOfTool, firstOfDialog) << "the two programs' requests interleave";
  // Both results right: the cartridge holds the file, and the backup holds it too.
  EXPECT_EQ(Cartridge(), image_);
  EXPECT_EQ(ReadBytes(backup), image_);
}

// TerminateProcess while the tool holds the dumper: its mutex is abandoned,
// and the dialog takes it at once.
TEST_F(BusyDumper, AToolKilledHoldingTheDumperBlocksNobody) {
  ASSERT_TRUE(app_.Launch(state_));
  std::string backup = dir_ + "backup.sav";
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, backup));
  ASSERT_NO_FATAL_FAILURE(StartWrite());
  cliRun_.Kill();
  ASSERT_FALSE(cliRun_.Running());

  std::vector<winkit::BoxInfo> boxes = app_.RunCommand(IDC_RUN_BACKUP, {IDOK});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "存档保存完成");
  EXPECT_EQ(ReadBytes(backup), Cartridge());
}

// A close while the dialog waits for the dumper (60 s at most) has nothing
// to wait for, as nothing has been sent: the wait ends at once and the
// window goes, with no box. This test holds the lock itself.
TEST_F(BusyDumper, ACloseDuringTheWaitEndsItAtOnce) {
  struct Case {
    const char *name;
    void (*close)(BrannoxSession &app);
  } cases[] = {
      {"close box", [](BrannoxSession &app) { PostMessageA(app.main(), WM_CLOSE, 0, 0); }},
      {"Esc", [](BrannoxSession &app) { winkit::PostKey(winkit::FocusOf(app.main()), VK_ESCAPE); }},
      {"Restart Manager",
       [](BrannoxSession &app) {
         DWORD_PTR answer;
         SendMessageTimeoutA(app.main(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 5000, &answer);
         SendMessageTimeoutA(app.main(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 5000, &answer);
       }},
  };
  // Let go on every way out: the fixture's other tests use the same lock.
  struct Held {
    HANDLE mutex;
    ~Held() {
      if (mutex == nullptr) return;
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    }
  } held = {CreateMutexA(nullptr, TRUE, ("Global\\" + lock_).c_str())};
  ASSERT_NE(held.mutex, nullptr) << GetLastError();
  ASSERT_NE(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS) << "someone else has this test's lock";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BrannoxSession app;
    ASSERT_TRUE(app.Launch(state_));
    std::string backup = dir_ + "backup.sav";
    ASSERT_TRUE(app.ChoosePath(IDC_BACKUP_FILE, backup));
    winkit::BoxAnswerer answerer({}, app.process().Id(), 30000);
    ASSERT_TRUE(winkit::PostClick(app.main(), IDC_RUN_BACKUP));
    ASSERT_TRUE(winkit::WaitUntil([&] { return !IsWindowEnabled(app.item(IDC_RUN_BACKUP)); }, 10000));
    Sleep(300);  // into the wait
    c.close(app);
    // Well inside the wait's 60 s; a window that waited it out misses it.
    EXPECT_TRUE(app.process().WaitExit(20000)) << "the window waited for the dumper";
    answerer.Stop();
    EXPECT_TRUE(answerer.Boxes().empty()) << winkit::AnsiToUtf8(answerer.Boxes()[0].text);
    EXPECT_TRUE(Log().empty()) << "requests went out";
    EXPECT_FALSE(FileExists(backup));
    if (app.process().Running()) app.process().Kill();
  }
}

// ---- programs taking turns: each one closes the dumper after its command ----

// The drivers let one program at a time have the dumper open, and so does
// the simulated dumper (sim/win32/sim_host.cpp): a program that kept it
// open between its commands would lock every other one out.
struct Binding {
  const char *service;  // BRANNOX_SIM_BINDING
  bool simulatedWinUsb; // the simulated winusb.dll and setupapi.dll in bin/
};
const Binding kBindings[] = {{"libusb0", false}, {"WinUSB", true}};

// Wine loads the simulated winusb.dll and setupapi.dll beside these programs
// in place of its own, as its per-program key says (a WINEDLLOVERRIDES of
// this process would not reach them: Wine reads it from the Unix
// environment). Values that were there before stay; those set here go.
class SimulatedWinUsbFor {
 public:
  void Add(const char *exe) {
    std::string path = std::string("Software\\Wine\\AppDefaults\\") + exe + "\\DllOverrides";
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
      return;
    for (const char *dll : {"winusb", "setupapi"}) {
      if (RegQueryValueExA(key, dll, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) continue;
      RegSetValueExA(key, dll, 0, REG_SZ, (const BYTE *)"native,builtin", sizeof "native,builtin");
      set_.push_back({path, dll});
    }
    RegCloseKey(key);
  }
  ~SimulatedWinUsbFor() {
    for (const auto &v : set_) {
      HKEY key;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, v.first.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
      RegDeleteValueA(key, v.second);
      RegCloseKey(key);
    }
  }

 private:
  std::vector<std::pair<std::string, const char *>> set_;
};

// The value of an environment variable, or nullopt when it is not set.
std::optional<std::string> Variable(const char *name) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0 || n >= sizeof value) return std::nullopt;
  return std::string(value, n);
}
void SetVariable(const char *name, const std::optional<std::string> &value) {
  SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

class TakingTurns : public BusyDumper {
 protected:
  void SetUp() override {
    BusyDumper::SetUp();
    binding_ = Variable("BRANNOX_SIM_BINDING");
  }
  void TearDown() override {
    SetVariable("BRANNOX_SIM_BINDING", binding_);
    BusyDumper::TearDown();
  }

  // A fresh dumper bound to b, for the programs started from now on (they
  // inherit this process's environment).
  void Bind(const Binding &b) {
    if (b.simulatedWinUsb) {
      dlls_.Add("Brannox.exe");
      dlls_.Add("brannox-cli.exe");
    }
    SetEnvironmentVariableA("BRANNOX_SIM_BINDING", b.service);
    sim::Bus bus;
    bus.Add().SetSave(std::vector<uint8_t>(image_.begin(), image_.end()));
    ASSERT_TRUE(sim::SaveState(state_, bus));
  }

  // A dialog's backup into `file`, which must end well.
  void DialogBackup(BrannoxSession &app, const std::string &file) {
    ASSERT_TRUE(app.ChoosePath(IDC_BACKUP_FILE, file));
    std::vector<winkit::BoxInfo> boxes = app.RunCommand(IDC_RUN_BACKUP, {IDOK});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "存档保存完成");
    EXPECT_EQ(ReadBytes(file), image_);
  }

  // Start requests the process sent: one per command that connected.
  int Starts(DWORD process) const {
    int starts = 0;
    for (const sim::Request &r : Log())
      if (r.process == (int)process && r.isVendor() && r.request == 1 /* start */) ++starts;
    return starts;
  }
  // Whether any process has the dumper open now.
  bool Held() const {
    sim::Bus bus;
    return sim::LoadState(state_, &bus) && bus.size() > 0 && bus[0].holder().handles > 0;
  }

  std::optional<std::string> binding_;  // as the test found it
  SimulatedWinUsbFor dlls_;
};

// A dialog left open after a backup, then brannox-cli.exe on the same
// dumper: the tool gets it; and the dialog's next command finds it again,
// with its start request, as its first did.
TEST_F(TakingTurns, ADialogLeftOpenAfterABackupLetsTheToolIn) {
  for (const Binding &b : kBindings) {
    SCOPED_TRACE(b.service);
    ASSERT_NO_FATAL_FAILURE(Bind(b));
    BrannoxSession app;
    ASSERT_TRUE(app.Launch(state_));
    ASSERT_NO_FATAL_FAILURE(DialogBackup(app, dir_ + "dialog-" + b.service + ".sav"));
    EXPECT_FALSE(Held()) << "the dialog kept the dumper open after its command";

    winkit::Process tool;
    std::string toolFile = std::string("tool-") + b.service + ".sav";
    ASSERT_TRUE(tool.Start("\"" + cli_ + "\" -q backup --force " + toolFile, {{"BRANNOX_SIM_STATE", state_}}, dir_));
    DWORD code = 1;
    ASSERT_TRUE(tool.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u) << "brannox-cli.exe could not have the dumper";
    EXPECT_EQ(ReadBytes(dir_ + toolFile), image_);
    EXPECT_EQ(Starts(tool.Id()), 1);

    ASSERT_NO_FATAL_FAILURE(DialogBackup(app, dir_ + "dialog-again-" + b.service + ".sav"));
    EXPECT_EQ(Starts(app.process().Id()), 2);
    EXPECT_FALSE(Held());
    EXPECT_TRUE(app.CloseWithEsc());
  }
}

// Two dialogs open side by side, each running a backup in turn: every one
// ends well.
TEST_F(TakingTurns, TwoDialogsEachRunTheirCommandsInTurn) {
  for (const Binding &b : kBindings) {
    SCOPED_TRACE(b.service);
    ASSERT_NO_FATAL_FAILURE(Bind(b));
    BrannoxSession first, second;
    ASSERT_TRUE(first.Launch(state_));
    ASSERT_TRUE(second.Launch(state_));
    std::string name = dir_ + b.service;
    ASSERT_NO_FATAL_FAILURE(DialogBackup(first, name + "-1a.sav"));
    ASSERT_NO_FATAL_FAILURE(DialogBackup(second, name + "-2a.sav"));
    ASSERT_NO_FATAL_FAILURE(DialogBackup(first, name + "-1b.sav"));
    ASSERT_NO_FATAL_FAILURE(DialogBackup(second, name + "-2b.sav"));
    EXPECT_EQ(Starts(first.process().Id()), 2);
    EXPECT_EQ(Starts(second.process().Id()), 2);
    EXPECT_FALSE(Held());
    EXPECT_TRUE(first.CloseWithEsc());
    EXPECT_TRUE(second.CloseWithEsc());
  }
}

}  // namespace
