// The dialog and brannox-cli.exe on one dumper at the same time: the one
// that comes second waits for the first to finish, and then does its work
// as if it had been alone. The simulated dumper takes the time of a
// low-speed device for the command-line tool (BRANNOX_SIM_LATENCY), and
// notes which process sent each request.
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
