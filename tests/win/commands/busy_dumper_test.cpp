// The dialog's commands while another Brannox program has the dumper: a
// thread of this test holds the lock, as a mutex is its owning thread's.
// Between processes: tests/acceptance/busy_dumper_test.cpp.
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "command_fixture.h"
#include "save/dumper_lock.h"
#include "save/save.h"
#include "ui/save_commands.h"
#include "ui/taskbar.h"

namespace {

class BusyDumper : public SaveCommand {
 protected:
  void SetUp() override {
    SaveCommand::SetUp();
    std::string name = "BRANNOX_TEST_DUMPER_LOCK=brannox-test-" + std::to_string(GetCurrentProcessId());
    _putenv(name.c_str());
    _putenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS=400");
  }
  void TearDown() override {
    LetGo();
    _putenv("BRANNOX_TEST_DUMPER_LOCK=");
    _putenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS=");
    SaveCommand::TearDown();
  }

  // Another holder of the lock, until LetGo, or for holdMs when given.
  void Hold(int holdMs = -1) {
    taken_ = 0;
    holder_ = std::thread([this, holdMs] {
      DumperLock lock;
      taken_ = lock.Take(0) == DUMPER_LOCK_HELD ? 1 : 2;
      HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
      for (int ms = 0; !stop_ && (holdMs < 0 || ms < holdMs); ms += 10) {
        CURSORINFO info = {};
        info.cbSize = sizeof info;
        if (GetCursorInfo(&info) && info.hCursor == wait) sawWaitCursor_ = true;
        Sleep(10);
      }
    });
    while (taken_ == 0) Sleep(5);
    ASSERT_EQ(taken_, 1) << "the holder did not get the lock";
  }
  void LetGo() {
    stop_ = true;
    if (holder_.joinable()) holder_.join();
    stop_ = false;
  }

  std::thread holder_;
  std::atomic<int> taken_{0};  // 1: the holder has it, 2: it did not get it
  std::atomic<bool> stop_{false}, sawWaitCursor_{false};
};

TEST_F(BusyDumper, AfterTheWaitSaysItIsBusyAndSendsNothing) {
  AddDumper();
  std::vector<unsigned char> save = sim_->Save(0);
  WriteBytes(Path("game.sav"), FileImage());
  ASSERT_NO_FATAL_FAILURE(Hold());
  HCURSOR before = ShowStartCursor();
  for (Command command : {WriteSave, BackupSave}) {
    std::string path = Path(command == WriteSave ? "game.sav" : "new.sav");
    ExpectBoxes(Run(command, path, {IDOK, IDYES}), {Message(kMsgDumperBusy)});
    EXPECT_EQ(GetCursor(), before);
  }
  LetGo();
  EXPECT_TRUE(sim_->Log(0).empty()) << "not even a descriptor request";
  EXPECT_EQ(sim_->Save(0), save);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"game.sav"});
  EXPECT_TRUE(sawWaitCursor_) << "no wait cursor while it waited";
}

// The wait goes on away from the window's thread: the window answers every
// probe, and the taskbar button shows that it waits.
TEST_F(BusyDumper, WindowAnswersWhileItWaits) {
  AddDumper();
  // Longer than a probe's bound, so a window that waited would miss one.
  _putenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS=4000");
  ASSERT_NO_FATAL_FAILURE(Hold());
  std::vector<TaskbarState> shown;
  ObserveTaskbar([](TaskbarState state, int, int, void *seen) {
    static_cast<std::vector<TaskbarState> *>(seen)->push_back(state);
  }, &shown);
  Prober probe(window_.m_hWnd);
  ExpectBoxes(Run(BackupSave, Path("back.sav")), {Message(kMsgDumperBusy)});
  probe.Stop();
  ObserveTaskbar(nullptr, nullptr);
  LetGo();
  EXPECT_GE(probe.sent(), 25);
  EXPECT_EQ(probe.answered(), probe.sent());
  EXPECT_EQ(shown, (std::vector<TaskbarState>{TASKBAR_WAITING, TASKBAR_CLEAR}));
}

TEST_F(BusyDumper, ACommandThatWaitedRunsAsUsual) {
  AddDumper();
  ExpectBoxes(Run(BackupSave, Path("first.sav")), {Message(kMsgBackupDone)});
  std::vector<sim_request> unhindered = sim_->Log(0);
  sim_->clearLog(0);
  _putenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS=20000");
  ASSERT_NO_FATAL_FAILURE(Hold(300));
  ExpectBoxes(Run(BackupSave, Path("second.sav")), {Message(kMsgBackupDone)});
  LetGo();
  std::vector<unsigned char> first, second;
  ASSERT_TRUE(ReadBytes(Path("first.sav"), &first));
  ASSERT_TRUE(ReadBytes(Path("second.sav"), &second));
  EXPECT_EQ(second, first);
  std::vector<sim_request> waited = sim_->Log(0);
  ASSERT_EQ(waited.size(), unhindered.size());
  for (size_t k = 0; k < waited.size(); ++k) {
    EXPECT_EQ(waited[k].request, unhindered[k].request) << k;
    EXPECT_EQ(waited[k].value, unhindered[k].value) << k;
    EXPECT_EQ(waited[k].data_size, unhindered[k].data_size) << k;
  }
}

}  // namespace
