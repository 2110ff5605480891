// brannox-cli.exe, when it is built beside Brannox.exe: one backup on the
// simulated dumper, the file checked against the cartridge in the state file.
#include <gtest/gtest.h>

#include "sim/sim_state.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;

namespace {

TEST(CommandLine, BackupCopiesTheCartridgeSaveIntoTheFile) {
  std::string cli = winkit::ExeDir() + "brannox-cli.exe";
  if (!FileExists(cli)) GTEST_SKIP() << "no brannox-cli.exe beside the tests";
  std::string dir = ScratchDir("cli_backup");
  std::string state = dir + "sim.state";
  std::string path = dir + "cli.sav";
  // Unlike the simulator's default content, so only a real read matches.
  std::vector<uint8_t> save(8192);
  for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 1);
  sim::Bus bus;
  bus.Add().SetSave(save);
  ASSERT_TRUE(sim::SaveState(state, bus));

  winkit::Process process;
  ASSERT_TRUE(process.Start("\"" + cli + "\" backup \"" + path + "\"", {{"BRANNOX_SIM_STATE", state}}, dir));
  DWORD exitCode = 1;
  ASSERT_TRUE(process.WaitExit(60000, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(ReadBytes(path), std::vector<unsigned char>(save.begin(), save.end()));
  ASSERT_TRUE(sim::LoadState(state, &bus));
  EXPECT_EQ(bus[0].Save(), save);  // the storage test put its byte back
}

}  // namespace
