// DLLs planted beside the programs under the names of those they load
// (winusb.dll, setupapi.dll, libusb0.dll), as a download lands beside
// Brannox in the Downloads folder. Brannox.exe and brannox-cli.exe must
// still reach the dumper through the system folder's DLLs (the simulations,
// which the test run put into the Wine prefix's system folder, as a driver
// install does) and load none of the planted ones. The dumper is bound to
// WinUSB, so the search asks for all three DLLs. Wine is told, for the
// copies' names, to take the native winusb.dll and setupapi.dll rather than
// its builtin ones: a program that looked beside itself first would then
// load the planted ones, as Windows would.
#include <gtest/gtest.h>

#include "res/resource.h"
#include "sim/sim_state.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;

namespace {

const char *const kPlanted[] = {"winusb.dll", "setupapi.dll", "libusb0.dll"};
// The copies, under names of their own for Wine's per-program settings.
const char kDialogCopy[] = "brannox-planted.exe";
const char kCliCopy[] = "brannox-cli-planted.exe";

std::string WineOverridesKey(const char *exe) {
  return std::string("Software\\Wine\\AppDefaults\\") + exe;
}

class Planted : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir("planted_dlls");
    for (const char *name : kPlanted)
      ASSERT_TRUE(CopyFileA((winkit::ExeDir() + "planted.dll").c_str(), (dir_ + name).c_str(), FALSE)) << name;
    for (const char *exe : {kDialogCopy, kCliCopy}) {
      HKEY key;
      ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (WineOverridesKey(exe) + "\\DllOverrides").c_str(), 0,
                                nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      for (const char *dll : {"winusb", "setupapi"})
        RegSetValueExA(key, dll, 0, REG_SZ, (const BYTE *)"native,builtin", sizeof "native,builtin");
      RegCloseKey(key);
    }
    // Unlike the simulator's default content, so only a real read matches.
    save_.resize(8192);
    for (size_t i = 0; i < save_.size(); ++i) save_[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + 3);
    sim::Bus bus;
    bus.Add().SetSave(save_);
    ASSERT_TRUE(sim::SaveState(dir_ + "sim.state", bus));
  }
  void TearDown() override {
    for (const char *exe : {kDialogCopy, kCliCopy})
      RegDeleteTreeA(HKEY_CURRENT_USER, WineOverridesKey(exe).c_str());
  }

  void ExpectNonePlantedLoaded() {
    for (const char *name : kPlanted) EXPECT_FALSE(FileExists(dir_ + name + ".loaded")) << name << " was loaded";
  }

  std::string dir_;
  std::vector<uint8_t> save_;
};

// The planted DLL does record a load: without that the test below could
// not fail.
TEST_F(Planted, APlantedDllRecordsBeingLoaded) {
  std::string control = dir_ + "control.dll";
  ASSERT_TRUE(CopyFileA((winkit::ExeDir() + "planted.dll").c_str(), control.c_str(), FALSE));
  HMODULE dll = LoadLibraryA(control.c_str());
  ASSERT_NE(dll, nullptr);
  FreeLibrary(dll);
  EXPECT_TRUE(FileExists(control + ".loaded"));
}

TEST_F(Planted, TheDialogFindsTheDumperThroughTheSystemsDlls) {
  ASSERT_TRUE(CopyFileA((winkit::ExeDir() + "Brannox.exe").c_str(), (dir_ + kDialogCopy).c_str(), FALSE));
  BrannoxSession app;
  app.UseProgram(dir_ + kDialogCopy, {{"BRANNOX_SIM_BINDING", "WinUSB"}});
  ASSERT_TRUE(app.Launch(dir_ + "sim.state", dir_ + "appdata"));
  std::string path = dir_ + "backup.sav";
  ASSERT_TRUE(app.ChoosePath(IDC_BACKUP_FILE, path));
  std::vector<winkit::BoxInfo> seen = app.RunCommand(IDC_RUN_BACKUP, {IDOK});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "存档保存完成");
  EXPECT_EQ(ReadBytes(path), std::vector<unsigned char>(save_.begin(), save_.end()));
  EXPECT_TRUE(app.CloseWithEsc());
  ExpectNonePlantedLoaded();
}

TEST_F(Planted, TheCommandLineToolFindsTheDumperThroughTheSystemsDlls) {
  std::string cli = winkit::ExeDir() + "brannox-cli.exe";
  if (!FileExists(cli)) GTEST_SKIP() << "no brannox-cli.exe beside the tests";
  ASSERT_TRUE(CopyFileA(cli.c_str(), (dir_ + kCliCopy).c_str(), FALSE));
  std::string path = dir_ + "cli.sav";
  winkit::Process process;
  ASSERT_TRUE(process.Start("\"" + dir_ + kCliCopy + "\" backup \"" + path + "\"",
                            {{"BRANNOX_SIM_STATE", dir_ + "sim.state"}, {"BRANNOX_SIM_BINDING", "WinUSB"}}, dir_));
  DWORD exitCode = 1;
  ASSERT_TRUE(process.WaitExit(60000, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(ReadBytes(path), std::vector<unsigned char>(save_.begin(), save_.end()));
  ExpectNonePlantedLoaded();
}

}  // namespace
