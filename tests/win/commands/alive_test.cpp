// A command runs its requests away from the window's thread: the window
// answers every probe while the dumper is slow, the taskbar button shows the
// share of requests done, and the cartridge counts as being changed (log-off
// waits) only in the spans that change it.
#include <string.h>

#include "command_fixture.h"
#include "dumper/dumper.h"
#include "ui/save_commands.h"
#include "ui/taskbar.h"

namespace {

class Alive : public SaveCommand {
 protected:
  void TearDown() override {
    sim_->observeRequests(nullptr, nullptr);
    ObserveTaskbar(nullptr, nullptr);
    SaveCommand::TearDown();
  }
  // Every request takes requestMs, as on a slow dumper, and notes whether
  // the cartridge counted as being changed while it was sent.
  void SlowDumper(DWORD requestMs) {
    requestMs_ = requestMs;
    sim_->observeRequests(Request, this);
  }
  static void Request(void *self) {
    Alive *a = static_cast<Alive *>(self);
    a->changing_.push_back(ChangingCartridge());
    Sleep(a->requestMs_);
  }
  static void Taskbar(TaskbarState state, int done, int total, void *self) {
    static_cast<Alive *>(self)->taskbar_.push_back({state, done, total});
  }

  struct Shown {
    TaskbarState state;
    int done, total;
  };
  DWORD requestMs_ = 0;
  std::vector<bool> changing_;  // request by request, start request included
  std::vector<Shown> taskbar_;
};

TEST_F(Alive, WindowAnswersEveryProbeThroughAWrite) {
  AddDumper();
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  // 135 vendor requests at 35 ms: a window that waited on them would miss
  // a probe by more than a second.
  SlowDumper(35);
  Prober probe(window_.m_hWnd);
  std::vector<winkit::BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
  probe.Stop();
  ExpectBoxes(seen, {FirstQuestion(), SecondQuestion(), WriteDone()});
  EXPECT_GE(probe.sent(), 40) << "the write took " << probe.sent() << " probes";
  EXPECT_EQ(probe.answered(), probe.sent());
  EXPECT_FALSE(CommandRunning());
}

// The button shows the share of the command's requests done, rising to the
// whole, and nothing once the command is over.
TEST_F(Alive, TaskbarShowsTheShareDoneAndIsClearedAtTheEnd) {
  AddDumper();
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  ObserveTaskbar(Taskbar, this);
  Run(WriteSave, path, {IDOK, IDYES});
  ASSERT_GE(taskbar_.size(), 3u);
  EXPECT_EQ(taskbar_.back().state, TASKBAR_CLEAR);
  int last = 0;
  for (size_t i = 0; i + 1 < taskbar_.size(); ++i) {
    ASSERT_EQ(taskbar_[i].state, TASKBAR_PROGRESS) << i;
    EXPECT_GE(taskbar_[i].done, last) << i;
    EXPECT_LE(taskbar_[i].done, taskbar_[i].total) << i;
    last = taskbar_[i].done;
  }
  const Shown &full = taskbar_[taskbar_.size() - 2];
  EXPECT_EQ(full.done, full.total);
  EXPECT_EQ(full.total, 6 + 4 * 32);
}

// Changed: the storage test's byte, and the write with its read-back; not
// the start, the keeping reads, nor the questions.
TEST_F(Alive, CartridgeCountsAsChangedOnlyWhileItIs) {
  AddDumper();
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  SlowDumper(15);
  Run(WriteSave, path, {IDOK, IDYES});
  // The vendor requests among all that were observed (the search reads
  // string descriptors too).
  std::vector<sim_request> log = sim_->Log(0);
  ASSERT_EQ(log.size(), changing_.size());
  std::vector<bool> vendor;
  for (size_t i = 0; i < log.size(); ++i)
    if ((log[i].request_type & 0x60) == 0x40) vendor.push_back(changing_[i]);
  ASSERT_EQ(vendor.size(), 1u + 6 + 64 + 32 + 32);
  for (size_t k = 0; k < vendor.size(); ++k) {
    bool inTest = k >= 1 && k < 7, inWrite = k >= 7 + 64;
    EXPECT_EQ(vendor[k], inTest || inWrite) << "request " << k;
  }
  EXPECT_FALSE(ChangingCartridge());
}

}  // namespace
