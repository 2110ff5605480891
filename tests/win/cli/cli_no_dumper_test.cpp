// The reasons brannox-cli.exe finds no dumper on Windows, each with its own
// line of what to do: no libusb0.dll that can be loaded (missing, or a DLL
// that is not libusb-win32's) and no device bound to WinUSB either; neither
// way lists a device with the dumper's ids; or such a device is listed but
// cannot be opened, named with the way it was tried. Each case runs a copy of
// brannox-cli.exe in a folder of its own, with the system folder's
// libusb0.dll (the simulated one), another DLL of that name or none there,
// and the simulated winusb.dll and setupapi.dll (the simulated bus says
// which driver each device is bound to); this file is
// compiled as UTF-8, as the tool's texts are, and the tool's output (in the
// ANSI code page) is read back as UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "sim/sim_state.h"
#include "tests/win/cli/cli_exe_files.h"
#include "tests/win/usb/system_library_swap.h"
#include "tests/winkit/winkit.h"

// The copy of brannox-cli.exe, under a name of the test's own.
#define TOOL "brannox-cli-no-dumper.exe"

namespace {

std::string SystemFolder() {
  char path[MAX_PATH];
  GetSystemDirectoryA(path, sizeof path);
  return path;
}

enum Library { NO_DLL, OTHER_DLL, SIMULATED_DLL };

struct Case {
  const char *name;
  Library library;
  int devices;           // on the simulated bus
  bool openFails;
  const char *binding;   // the driver they are bound to
};

// A WinUSB device's path names a folder of the tool's process: compared as
// this placeholder.
const char kWinUsbPath[] = "<WinUSB path>";
std::string WithoutWinUsbPath(const std::string &line) {
  static const std::regex path("[^ ]*usb#vid_16c0&pid_05de#sim[0-9]+#\\{[-0-9a-f]+\\}");
  return std::regex_replace(line, path, kWinUsbPath);
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

struct CliRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<std::string> err;
  bool wroteFile = false;
};

class NoDumper : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = winkit::FreshFolder("brannox-cli-none-" + std::to_string(GetCurrentProcessId()));
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(CopyFileA((Bin() + "\\brannox-cli.exe").c_str(), Path(TOOL).c_str(), FALSE));
  }
  void TearDown() override { winkit::RemoveTree(winkit::AnsiToWide(dir_)); }
  std::string Path(const std::string &name) const { return dir_ + "\\" + name; }

  // The simulated winusb.dll and setupapi.dll of the system folder; devices
  // bound to this driver. Wine loads those instead of its own DLLs as this
  // key of its says for the copy's name (a parent's WINEDLLOVERRIDES does
  // not reach the child: Wine takes it from the Unix environment).
  void WinUsbDevices(const char *binding, int devices) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\" TOOL "\\DllOverrides", 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const char *dll : {"winusb", "setupapi"})
      RegSetValueExA(key, dll, 0, REG_SZ, (const BYTE *)"native,builtin", sizeof "native,builtin");
    RegCloseKey(key);
    std::string list;
    for (int i = 0; i < devices; ++i) list += (i > 0 ? "," : "") + std::string(binding);
    binding_ = list;
  }

  // Runs the copy of brannox-cli.exe with its folder as the current one.
  CliRun Cli(const std::string &arguments, std::vector<std::string> *out = nullptr) {
    CliRun run;
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", Path("state.txt").c_str());
    SetEnvironmentVariableA("BRANNOX_SIM_BINDING", binding_.c_str());
    // A dumper lock of this test's own: another test's tool holding the
    // shared one would add its waiting line.
    std::string lock = "brannox-test-no-dumper-" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("BRANNOX_TEST_DUMPER_LOCK", lock.c_str());
    // The arguments are ASCII.
    std::string outPath = Path(out != nullptr ? "out.txt" : "err.txt");
    run.exitCode = RunToFiles(Widen(Path(TOOL)), std::wstring(arguments.begin(), arguments.end()),
                              Widen(dir_), outPath, Path("err.txt"));
    SetEnvironmentVariableA("BRANNOX_SIM_BINDING", nullptr);
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", nullptr);
    for (const std::string &line : Lines(AnsiToUtf8(ReadAll(Path("err.txt")))))
      run.err.push_back(WithoutWinUsbPath(line));
    if (out != nullptr) *out = Lines(AnsiToUtf8(ReadAll(outPath)));
    run.wroteFile = GetFileAttributesA(Path("back.sav").c_str()) != INVALID_FILE_ATTRIBUTES;
    return run;
  }

  std::string dir_;
  std::string binding_;
};

TEST_P(NoDumper, SaysWhyAndWhatToDo) {
  const Case &c = GetParam();
  // None, or a DLL of that name without libusb-win32's functions; the
  // simulated one is there already.
  std::optional<SystemLibrarySwap> swap;
  if (c.library != SIMULATED_DLL) {
    swap.emplace("libusb0.dll", c.library == OTHER_DLL ? SystemFolder() + "\\version.dll" : "");
    ASSERT_TRUE(swap->ok(c.library == OTHER_DLL));
  }
  WinUsbDevices(c.binding, c.devices);
  sim::Bus bus;
  for (int i = 0; i < c.devices; ++i) {
    sim::DeviceConfig config;
    config.openFails = c.openFails;
    bus.Add(config);
  }
  ASSERT_TRUE(sim::SaveState(Path("state.txt"), bus));
  bool winUsb = strcmp(c.binding, "WinUSB") == 0;

  // The tool speaks the language this process would.
  Console console = SystemConsole();
  std::vector<std::string> expected = {Say(console, kNoDumperText)};
  if (c.openFails && winUsb) {  // with or without libusb0.dll
    expected.push_back(Say(console, kCannotOpenThrough, "WinUSB", kWinUsbPath, "WinUSB", 0));
    expected.push_back(AccessHint(console.language));
  } else if (c.library == NO_DLL) {
    expected.push_back(Say(console, kNoLibraryNorWinUsb, (long)ERROR_MOD_NOT_FOUND));
    expected.push_back(NoLibraryHint(console.language));
  } else if (c.library == OTHER_DLL) {
    expected.push_back(Say(console, kNoLibraryNorWinUsb, (long)ERROR_PROC_NOT_FOUND));
    expected.push_back(NoLibraryHint(console.language));
  } else if (!c.openFails) {  // none, or bound to a driver neither way uses
    expected.push_back(Say(console, kNoDevice));
    expected.push_back(NotFoundHint(console.language));
  } else {
    expected.push_back(
        Say(console, kCannotOpenThrough, "bus-0", "\\\\.\\libusb0-0001--0x16c0-0x05de", "libusb-win32", 0));
    expected.push_back(AccessHint(console.language));
  }

  // info looks; backup would change things, and must not begin to.
  for (const char *command : {"info", "backup back.sav"}) {
    CliRun run = Cli(command);
    EXPECT_EQ(run.exitCode, (DWORD)EXIT_LINK) << command;
    EXPECT_EQ(run.err, expected) << command;
    EXPECT_FALSE(run.wroteFile) << command;
  }
}

// The three causes are told apart: no two cases end in the same advice
// unless they share their cause.
TEST(NoDumperHints, EachCauseHasItsOwnAdvice) {
  for (CliLanguage language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
    std::string hints[] = {NoLibraryHint(language), NotFoundHint(language), AccessHint(language)};
    for (const std::string &hint : hints) EXPECT_FALSE(hint.empty());
    EXPECT_NE(hints[0], hints[1]);
    EXPECT_NE(hints[1], hints[2]);
    EXPECT_NE(hints[0], hints[2]);
  }
}

// A missing libusb0.dll is no dead end when a WinUSB dumper is there.
TEST_F(NoDumper, NoLibusb0DllButAWinUsbDumper) {
  SystemLibrarySwap swap("libusb0.dll", "");
  ASSERT_TRUE(swap.ok(false));
  WinUsbDevices("WinUSB", 1);
  sim::Bus bus;
  bus.Add();
  ASSERT_TRUE(sim::SaveState(Path("state.txt"), bus));
  Console console = SystemConsole();
  std::vector<std::string> out;
  CliRun info = Cli("info", &out);
  EXPECT_EQ(info.exitCode, (DWORD)EXIT_DONE);
  EXPECT_EQ(info.err, std::vector<std::string>{});
  ASSERT_EQ(out.size(), 4u);
  std::string found = Say(console, kFound, "WinUSB", kWinUsbPath, "", "");
  EXPECT_EQ(WithoutWinUsbPath(out[0]), found.substr(0, found.find('\n')));
  EXPECT_EQ(out[3], Say(console, kFoundDriver, "WinUSB"));

  CliRun backup = Cli("backup back.sav", &out);
  EXPECT_EQ(backup.exitCode, (DWORD)EXIT_DONE);
  ASSERT_TRUE(backup.wroteFile);
  std::string saved = ReadAll(Path("back.sav"));
  std::vector<unsigned char> save = bus[0].Save();
  EXPECT_EQ(saved, std::string(save.begin(), save.end()));
}

INSTANTIATE_TEST_SUITE_P(Causes, NoDumper,
                         ::testing::Values(Case{"NoLibusb0Dll", NO_DLL, 0, false, "WinUSB"},
                                           Case{"Libusb0DllWithoutItsFunctions", OTHER_DLL, 0, false, "WinUSB"},
                                           Case{"NoDeviceListed", SIMULATED_DLL, 0, false, "libusb0"},
                                           Case{"DeviceOfAnotherDriver", SIMULATED_DLL, 1, false, "HidUsb"},
                                           Case{"DeviceCannotBeOpened", SIMULATED_DLL, 1, true, "libusb0"},
                                           Case{"WinUsbDeviceCannotBeOpened", SIMULATED_DLL, 1, true, "WinUSB"},
                                           Case{"NoLibusb0DllWinUsbDeviceCannotBeOpened", NO_DLL, 1, true,
                                                "WinUSB"}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
