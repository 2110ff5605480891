// The three reasons brannox-cli.exe finds no dumper on Windows, each with
// its own line of what to do: libusb0.dll cannot be loaded (missing, or a
// DLL that is not libusb-win32's), the DLL lists no device with the
// dumper's ids, or such a device is listed but cannot be opened. Each case
// runs a copy of brannox-cli.exe in a folder of its own, with or without a
// libusb0.dll beside it; this file is compiled as UTF-8, as the tool's texts
// are, and the tool's output (in the ANSI code page) is read back as UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "sim/sim_state.h"
#include "tests/win/cli/cli_exe_files.h"

namespace {

std::string SystemFolder() {
  char path[MAX_PATH];
  GetSystemDirectoryA(path, sizeof path);
  return path;
}

std::string AnsiToUtf8(const std::string &ansi) {
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &wide[0], (int)wide.size()));
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &utf8[0], (int)utf8.size(),
                                  nullptr, nullptr));
  return utf8;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

enum Library { NO_DLL, OTHER_DLL, SIMULATED_DLL };

struct Case {
  const char *name;
  Library library;
  int devices;           // on the simulated bus
  bool openFails;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

struct CliRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<std::string> err;
  bool wroteFile = false;
};

class NoDumper : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    dir_ = std::string(temp) + "brannox-cli-none-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((Bin() + "\\brannox-cli.exe").c_str(), Path("brannox-cli.exe").c_str(), FALSE));
  }
  void TearDown() override {
    for (const char *name : {"brannox-cli.exe", "libusb0.dll", "state.txt", "err.txt", "back.sav"})
      DeleteFileA(Path(name).c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  std::string Path(const std::string &name) const { return dir_ + "\\" + name; }

  // Runs the copy of brannox-cli.exe with its folder as the current one.
  CliRun Cli(const std::string &arguments) {
    CliRun run;
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", Path("state.txt").c_str());
    // The arguments are ASCII.
    run.exitCode = RunToFiles(Widen(Path("brannox-cli.exe")), std::wstring(arguments.begin(), arguments.end()),
                              Widen(dir_), Path("err.txt"), Path("err.txt"));
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", nullptr);
    run.err = Lines(AnsiToUtf8(ReadAll(Path("err.txt"))));
    run.wroteFile = GetFileAttributesA(Path("back.sav").c_str()) != INVALID_FILE_ATTRIBUTES;
    return run;
  }

  std::string dir_;
};

TEST_P(NoDumper, SaysWhyAndWhatToDo) {
  const Case &c = GetParam();
  switch (c.library) {
    case NO_DLL:
      break;
    case OTHER_DLL:  // a DLL of that name without libusb-win32's functions
      ASSERT_TRUE(CopyFileA((SystemFolder() + "\\version.dll").c_str(), Path("libusb0.dll").c_str(), FALSE));
      break;
    case SIMULATED_DLL:
      ASSERT_TRUE(CopyFileA((Bin() + "\\libusb0.dll").c_str(), Path("libusb0.dll").c_str(), FALSE));
      break;
  }
  sim::Bus bus;
  for (int i = 0; i < c.devices; ++i) {
    sim::DeviceConfig config;
    config.openFails = c.openFails;
    bus.Add(config);
  }
  ASSERT_TRUE(sim::SaveState(Path("state.txt"), bus));

  // The tool speaks the language this process would.
  Console console = SystemConsole();
  std::vector<std::string> expected = {Say(console, kNoDumperText)};
  if (c.library == NO_DLL) {
    expected.push_back(Say(console, kNoLibrary, (long)ERROR_MOD_NOT_FOUND));
    expected.push_back(NoLibraryHint(console.language));
  } else if (c.library == OTHER_DLL) {
    expected.push_back(Say(console, kNoLibrary, (long)ERROR_PROC_NOT_FOUND));
    expected.push_back(NoLibraryHint(console.language));
  } else if (c.devices == 0) {
    expected.push_back(Say(console, kNoDevice));
    expected.push_back(NotFoundHint(console.language));
  } else {
    expected.push_back(Say(console, kCannotOpen, "bus-0", "\\\\.\\libusb0-0001--0x16c0-0x05de", 0));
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

INSTANTIATE_TEST_SUITE_P(Causes, NoDumper,
                         ::testing::Values(Case{"NoLibusb0Dll", NO_DLL, 0, false},
                                           Case{"Libusb0DllWithoutItsFunctions", OTHER_DLL, 0, false},
                                           Case{"NoDeviceListed", SIMULATED_DLL, 0, false},
                                           Case{"DeviceCannotBeOpened", SIMULATED_DLL, 1, true}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
