// brannox-cli.exe and the end of the session: log-off and shutdown reach it
// only as WM_QUERYENDSESSION and WM_ENDSESSION to its hidden top-level
// window, and taskkill without /F as WM_CLOSE. Each case runs a write on the
// simulated dumper slowed down by its latency model, sends the messages to
// that window the way the system does, and checks the answers, the exit
// code, the lines said and the cartridge in the state file. Compiled as UTF-8, as the tool's texts are;
// its output (in the ANSI code page) is read back as UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "sim/sim_state.h"
#include "tests/win/cli/cli_exe_files.h"
#include "tests/winkit/winkit.h"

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
    dir_ = winkit::FreshFolder("brannox-cli-session-" + std::to_string(GetCurrentProcessId()));
    ASSERT_FALSE(dir_.empty());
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
      WaitForSingleObject(process_, 5000);  // its files close as it ends
      CloseHandle(process_);
    }
    winkit::RemoveTree(winkit::AnsiToWide(dir_));
  }
  std::string Path(const std::string &name) const { return dir_ + "\\" + name; }

  // Starts brannox-cli.exe write --yes game.sav on the slow dumper, its
  // outputs in files, and finds its session window (unless told not to
  // look). window: BRANNOX_TEST_SESSION_WINDOW for the run.
  void StartWrite(const char *window = nullptr, bool find = true) {
    SetEnvironmentVariableA("BRANNOX_TEST_SESSION_WINDOW", window);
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
    BOOL started = StartProcessRetrying([&] {
      return CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.c_str(), &si, &pi);
    });
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", nullptr);
    SetEnvironmentVariableA("BRANNOX_SIM_LATENCY", nullptr);
    SetEnvironmentVariableA("LOCALAPPDATA", had > 0 ? appData : nullptr);
    SetEnvironmentVariableA("BRANNOX_TEST_SESSION_WINDOW", nullptr);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    processId_ = pi.dwProcessId;
    if (!find) return;
    for (int i = 0; i < 500 && SessionWindow() == nullptr; ++i) Sleep(10);
    window_ = SessionWindow();
    ASSERT_NE(window_, nullptr) << "no hidden session window";
    EXPECT_FALSE(IsWindowVisible(window_));
  }
  HWND SessionWindow() const {
    FindSession find = {processId_, nullptr};
    EnumWindows(FindSessionWindow, reinterpret_cast<LPARAM>(&find));
    return find.window;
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
  // Until the cartridge's save is kept in the history, just before the write.
  bool WaitForKeptSave() {
    for (int i = 0; i < 3000; ++i) {
      WIN32_FIND_DATAA found;
      HANDLE search = FindFirstFileA(Path("appdata\\Brannox\\history\\*.sav").c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return true;
      }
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
  DWORD processId_ = 0;
  HWND window_ = nullptr;
  Console console_;
};

// ---- the session's messages in turn ---------------------------------------

const int kMidRead = 1 + 6 + 10;             // in the first read of the kept save
const int kMidWrite = kFirstWrite + 2;       // in the write
const int kKeptSave = -1;                    // once the save is kept, before the write
const LRESULT kNoAnswer = -2;                // the process may end before it answers
const LPARAM LOGOFF = ENDSESSION_LOGOFF;

struct Step {
  int at;  // the requests sent before it goes (or kKeptSave)
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT answer;  // or kNoAnswer
  int below;       // the requests are still fewer than this once it is answered (0: not looked at)
};

struct SessionCase {
  const char *name;
  std::vector<Step> steps;
  DWORD exit;
  bool written;        // the file is in the cartridge, read back and told
  const Text *said;    // a line on standard error, or null
  const Text *notSaid;
};

void PrintTo(const SessionCase &c, std::ostream *os) { *os << c.name; }

class SessionSteps : public CliSession, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionSteps, EndTheCommandAsTheyShould) {
  const SessionCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWrite());
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step &step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    ASSERT_TRUE(step.at == kKeptSave ? WaitForKeptSave() : WaitForRequest(step.at)) << "never came that far";
    LRESULT answer = Send(step.message, step.wParam, step.lParam, step.answer == kNoAnswer ? 30000 : 5000);
    if (step.answer != kNoAnswer) {
      EXPECT_EQ(answer, step.answer);
    }
    if (step.below != 0) {
      EXPECT_LT(Requests(), step.below) << "the command went past where the step was meant";
    }
  }
  DWORD exit = ExitCode();
  std::string errText = AnsiToUtf8(ReadAll(Path("err.txt")));
  EXPECT_EQ(exit, c.exit) << errText;
  std::string outText = AnsiToUtf8(ReadAll(Path("out.txt")));
  Cartridge dumper = Dumper();
  if (c.written) {
    EXPECT_EQ(dumper.requests, kLastRequest) << "the write and its read-back went through";
    EXPECT_EQ(dumper.save, FileImage());
  } else {
    EXPECT_LT(dumper.requests, kFirstWrite) << "a write request went out";
    EXPECT_EQ(dumper.save, old_);
  }
  EXPECT_EQ(Has(Lines(outText), Say(console_, kWriteDoneText)), c.written) << outText;
  std::vector<std::string> err = Lines(errText);
  if (c.said != nullptr) {
    EXPECT_TRUE(Has(err, Say(console_, *c.said))) << errText;
  }
  if (c.notSaid != nullptr) {
    EXPECT_FALSE(Has(err, Say(console_, *c.notSaid))) << errText;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SessionSteps,
    ::testing::Values(
        // Mid-write, log-off is refused, and a session that ends all the
        // same ends the process only once the write has been read back and
        // told.
        SessionCase{"MidWriteLogOffWaitsForTheWriteAndItsReadBack",
                    {{kMidWrite, WM_QUERYENDSESSION, 0, LOGOFF, FALSE, kLastRequest},
                     {kMidWrite, WM_ENDSESSION, TRUE, LOGOFF, kNoAnswer, 0}},
                    143, true, &kSignalHeld, &kStoppedWrite},
        // Outside a change log-off is allowed, and the end of the session
        // ends the process at once with its stop line.
        SessionCase{"OutsideAChangeLogOffStopsAtOnce",
                    {{kMidRead, WM_QUERYENDSESSION, 0, LOGOFF, TRUE, 0},
                     {kMidRead, WM_ENDSESSION, TRUE, LOGOFF, kNoAnswer, 0}},
                    143, false, &kStoppedWrite, &kSignalHeld},
        // A shutdown called off (WM_ENDSESSION FALSE) lets the write run to
        // its end as if nothing had been asked, also when the command went
        // on to its kept save meanwhile; no write starts before it is
        // called off.
        SessionCase{"CalledOffAtOnceGoesOn",
                    {{kMidRead, WM_QUERYENDSESSION, 0, 0, TRUE, 0}, {kMidRead, WM_ENDSESSION, FALSE, 0, 0, 0}},
                    0, true, nullptr, &kStoppedWrite},
        SessionCase{"CalledOffAfterTheKeptSaveGoesOn",
                    {{kMidRead, WM_QUERYENDSESSION, 0, 0, TRUE, 0},
                     {kKeptSave, WM_ENDSESSION, FALSE, 0, 0, kFirstWrite}},
                    0, true, nullptr, &kStoppedWrite},
        // Agreed to and then ended: the write that was to come never starts.
        SessionCase{"EndedAfterTheKeptSaveStartsNoWrite",
                    {{kMidRead, WM_QUERYENDSESSION, 0, 0, TRUE, 0},
                     {kKeptSave, WM_ENDSESSION, TRUE, 0, kNoAnswer, kFirstWrite}},
                    143, false, &kStoppedWrite, &kSignalHeld},
        // WM_CLOSE (taskkill without /F) is a stop request: held through the
        // write like Ctrl-C, and the window stays to answer log-off.
        SessionCase{"CloseMidWriteIsHeldAndTheWindowStays",
                    {{kMidWrite, WM_CLOSE, 0, 0, 0, kLastRequest},
                     {kMidWrite, WM_QUERYENDSESSION, 0, LOGOFF, FALSE, kLastRequest}},
                    143, true, &kSignalHeld, &kStoppedWrite},
        SessionCase{"CloseOutsideAChangeStopsAtOnce",
                    {{kMidRead, WM_CLOSE, 0, 0, kNoAnswer, 0}},
                    143, false, &kStoppedWrite, &kSignalHeld}),
    [](const ::testing::TestParamInfo<SessionCase> &info) { return std::string(info.param.name); });

// ---- the window itself ------------------------------------------------------

// The window is there before the first request, even when it comes late:
// a change never starts without it.
TEST_F(CliSession, TheWindowIsThereBeforeTheFirstRequest) {
  ASSERT_NO_FATAL_FAILURE(StartWrite("late", /*find=*/false));
  ASSERT_TRUE(WaitForRequest(1)) << "the command never started";
  window_ = SessionWindow();
  EXPECT_NE(window_, nullptr) << "the command started before its session window was there";
  EXPECT_EQ(ExitCode(), 0u) << AnsiToUtf8(ReadAll(Path("err.txt")));
  EXPECT_EQ(Dumper().save, FileImage());
}

// Without the window the command says so in one line and goes on.
TEST_F(CliSession, WithoutTheWindowTheCommandSaysSoAndGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartWrite("refused", /*find=*/false));
  EXPECT_EQ(ExitCode(), 0u) << AnsiToUtf8(ReadAll(Path("err.txt")));
  EXPECT_EQ(Dumper().save, FileImage());
  std::vector<std::string> err = Lines(AnsiToUtf8(ReadAll(Path("err.txt"))));
  EXPECT_EQ(err, std::vector<std::string>{Say(console_, kNoSessionWindow, (long)ERROR_ACCESS_DENIED)});
}

}  // namespace
