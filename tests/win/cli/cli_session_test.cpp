// brannox-cli.exe and the end of the session: log-off and shutdown reach it
// only as WM_QUERYENDSESSION and WM_ENDSESSION to its hidden top-level
// window. Each case runs a write on the simulated dumper slowed down by its
// latency model, sends both messages to that window the way the system
// does, and checks the answer, the exit code, the line said and the
// cartridge in the state file. Compiled as UTF-8, as the tool's texts are;
// its output (in the ANSI code page) is read back as UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "sim/sim_state.h"
#include "tests/win/cli/cli_exe_files.h"

namespace {

// Vendor requests of a write on a fresh connection: the start, the storage
// test, the two reads of the save kept first, then the write and its read-back.
const int kFirstWrite = 1 + 6 + 64 + 1;
const int kLastRequest = 1 + 6 + 64 + 32 + 32;

bool Has(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l == line) return true;
  return false;
}

std::vector<uint8_t> FileImage() {
  std::vector<uint8_t> bytes(8192);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 29 + 3);
  return bytes;
}

struct FindSession {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindSessionWindow(HWND window, LPARAM param) {
  FindSession *find = reinterpret_cast<FindSession *>(param);
  DWORD process = 0;
  char name[64] = "";
  GetWindowThreadProcessId(window, &process);
  GetClassNameA(window, name, sizeof name);
  if (process != find->process || std::string(name) != "BrannoxCliSession") return TRUE;
  find->window = window;
  return FALSE;
}

class CliSession : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    dir_ = std::string(temp) + "brannox-cli-session-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
    sim::Bus bus;
    bus.Add();
    old_ = bus[0].Save();
    ASSERT_TRUE(sim::SaveState(Path("state.txt"), bus));
    HANDLE file = CreateFileA(Path("game.sav").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(file, FileImage().data(), 8192, &put, nullptr);
    CloseHandle(file);
    console_.language = LANGUAGE_CHINESE;  // as the tool speaks here (zh_CN)
  }
  void TearDown() override {
    if (process_ != nullptr) {
      TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    std::string history = Path("appdata\\Brannox\\history");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((history + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do DeleteFileA((history + "\\" + found.cFileName).c_str());
      while (FindNextFileA(search, &found));
      FindClose(search);
    }
    for (const char *folder : {"appdata\\Brannox\\history", "appdata\\Brannox", "appdata"})
      RemoveDirectoryA(Path(folder).c_str());
    for (const char *name : {"state.txt", "out.txt", "err.txt", "game.sav"}) DeleteFileA(Path(name).c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  std::string Path(const std::string &name) const { return dir_ + "\\" + name; }

  // Starts brannox-cli.exe write --yes game.sav on the slow dumper, its
  // outputs in files, and finds its session window.
  void StartWrite() {
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", Path("state.txt").c_str());
    SetEnvironmentVariableA("BRANNOX_SIM_LATENCY", "1000,1000");  // 33 ms a chunk
    char appData[MAX_PATH] = "";
    DWORD had = GetEnvironmentVariableA("LOCALAPPDATA", appData, sizeof appData);
    SetEnvironmentVariableA("LOCALAPPDATA", Path("appdata").c_str());
    HoldDesktop();
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in = CreateFileA("NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateOutputFile(Path("out.txt"));
    HANDLE err = CreateOutputFile(Path("err.txt"));
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    std::string exe = Bin() + "\\brannox-cli.exe";
    std::string command = "\"" + exe + "\" write --yes game.sav";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    PROCESS_INFORMATION pi = {};
    BOOL started =
        CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.c_str(), &si, &pi);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", nullptr);
    SetEnvironmentVariableA("BRANNOX_SIM_LATENCY", nullptr);
    SetEnvironmentVariableA("LOCALAPPDATA", had > 0 ? appData : nullptr);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    FindSession find = {pi.dwProcessId, nullptr};
    for (int i = 0; i < 500 && find.window == nullptr; ++i) {
      EnumWindows(FindSessionWindow, reinterpret_cast<LPARAM>(&find));
      if (find.window == nullptr) Sleep(10);
    }
    ASSERT_NE(find.window, nullptr) << "no hidden session window";
    EXPECT_FALSE(IsWindowVisible(find.window));
    window_ = find.window;
  }

  // The cartridge's save and the requests sent, as the state file holds them.
  struct Cartridge {
    int requests = -1;
    std::vector<uint8_t> save;
  };
  Cartridge Dumper() {
    sim::Bus bus;
    std::string error;
    Cartridge c;
    EXPECT_TRUE(sim::LoadState(Path("state.txt"), &bus, &error)) << error;
    if (bus.size() == 0) return c;
    c.requests = bus[0].vendorRequests();
    c.save = bus[0].Save();
    return c;
  }
  int Requests() {
    sim::Bus bus;
    return sim::LoadState(Path("state.txt"), &bus) && bus.size() > 0 ? bus[0].vendorRequests() : -1;
  }
  bool WaitForRequest(int at) {
    for (int i = 0; i < 3000; ++i) {
      if (Requests() >= at) return true;
      if (WaitForSingleObject(process_, 10) == WAIT_OBJECT_0) return false;
    }
    return false;
  }

  // The window's answer, or -1 when none came within timeoutMs.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window_, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result)) return -1;
    return (LRESULT)result;
  }

  DWORD ExitCode() {
    DWORD code = 0xFFFFFFFF;
    EXPECT_EQ(WaitForSingleObject(process_, 60000), WAIT_OBJECT_0) << "brannox-cli did not end";
    GetExitCodeProcess(process_, &code);
    return code;
  }

  std::string dir_;
  std::vector<uint8_t> old_;
  HANDLE process_ = nullptr;
  HWND window_ = nullptr;
  Console console_;
};

// Mid-write, log-off is refused, and a session that ends all the same ends
// the process only once the write has been read back and told.
TEST_F(CliSession, MidWriteLogOffWaitsForTheWriteAndItsReadBack) {
  ASSERT_NO_FATAL_FAILURE(StartWrite());
  ASSERT_TRUE(WaitForRequest(kFirstWrite + 2)) << "the write never started";
  EXPECT_EQ(Send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, 5000), FALSE);
  EXPECT_LT(Requests(), kLastRequest) << "the write was over before the session's end came";
  // The window's thread does not return from the end: the process ends
  // from under it, once the command is over.
  Send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 30000);
  EXPECT_EQ(ExitCode(), 143u);
  Cartridge dumper = Dumper();
  EXPECT_EQ(dumper.requests, kLastRequest) << "the write and its read-back went through";
  EXPECT_EQ(dumper.save, FileImage());
  std::vector<std::string> out = Lines(AnsiToUtf8(ReadAll(Path("out.txt"))));
  EXPECT_TRUE(Has(out, Say(console_, kWriteDoneText))) << AnsiToUtf8(ReadAll(Path("out.txt")));
  std::vector<std::string> err = Lines(AnsiToUtf8(ReadAll(Path("err.txt"))));
  EXPECT_TRUE(Has(err, Say(console_, kSignalHeld))) << AnsiToUtf8(ReadAll(Path("err.txt")));
  EXPECT_FALSE(Has(err, Say(console_, kStoppedWrite)));
}

// Outside a change log-off is allowed, no change starts after that, and
// the end of the session ends the process at once with its stop line.
TEST_F(CliSession, OutsideAChangeLogOffStopsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWrite());
  ASSERT_TRUE(WaitForRequest(1 + 6 + 10)) << "the first read of the kept save never came";
  EXPECT_EQ(Send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, 5000), TRUE);
  Send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 30000);
  EXPECT_EQ(ExitCode(), 143u);
  Cartridge dumper = Dumper();
  EXPECT_LT(dumper.requests, kFirstWrite) << "a write request went out";
  EXPECT_EQ(dumper.save, old_);
  std::vector<std::string> err = Lines(AnsiToUtf8(ReadAll(Path("err.txt"))));
  EXPECT_TRUE(Has(err, Say(console_, kStoppedWrite))) << AnsiToUtf8(ReadAll(Path("err.txt")));
  EXPECT_FALSE(Has(err, Say(console_, kSignalHeld)));
}

// A session that goes on after all (WM_ENDSESSION FALSE) lets the write run
// to its end as if nothing had been asked.
TEST_F(CliSession, ASessionThatGoesOnLetsTheWriteRun) {
  ASSERT_NO_FATAL_FAILURE(StartWrite());
  ASSERT_TRUE(WaitForRequest(1 + 6 + 10));
  EXPECT_EQ(Send(WM_QUERYENDSESSION, 0, 0, 5000), TRUE);
  EXPECT_EQ(Send(WM_ENDSESSION, FALSE, 0, 5000), 0);
  EXPECT_EQ(ExitCode(), 0u) << AnsiToUtf8(ReadAll(Path("err.txt")));
  EXPECT_EQ(Dumper().save, FileImage());
}

}  // namespace
