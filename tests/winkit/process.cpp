// Launching a program with extra environment variables, and waiting for it.
#include <stdio.h>

#include <utility>

#include "tests/shared/process_start.h"
#include "tests/winkit/winkit.h"

namespace winkit {

// The child does not outlive its object: one that is still running is terminated.
Process::~Process() { Kill(); }

// Leaves the source with a null handle, so its destructor does nothing and the handle has one
// owner.
Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
  // Without this test a move to itself would kill the process it is meant to keep.
  if (this != &other) {
    Kill();
    handle_ = std::exchange(other.handle_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// The inherited block with `env` merged in, as NAME=value strings ending in
// an empty one. Names compare without case, as Windows does.
static std::string EnvironmentBlock(const std::map<std::string, std::string>& env) {
  std::string block;
  char* inherited = GetEnvironmentStringsA();
  for (const char* p = inherited; *p; p += strlen(p) + 1) {
    std::string entry(p);
    // The search starts at 1 because Windows keeps entries such as "=C:=C:\folder", whose names
    // begin with an equals sign.
    size_t eq = entry.find('=', 1);
    std::string name = entry.substr(0, eq);
    bool replaced = false;
    for (const auto& kv : env) replaced = replaced || _stricmp(kv.first.c_str(), name.c_str()) == 0;
    if (!replaced) block += entry + '\0';
  }
  FreeEnvironmentStringsA(inherited);
  for (const auto& kv : env) block += kv.first + '=' + kv.second + '\0';
  block += '\0';
  return block;
}

bool Process::Start(const std::string& commandLine, const std::map<std::string, std::string>& env,
                     const std::string& workDir) {
  return Start(AnsiToWide(commandLine), env, workDir);
}

bool Process::Start(const std::wstring& commandLine, const std::map<std::string, std::string>& env,
                     const std::string& workDir) {
  // One object holds one process, so an earlier one is ended before the new start.
  Kill();
  std::string block = EnvironmentBlock(env);  // ANSI: no CREATE_UNICODE_ENVIRONMENT
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::wstring cmd = commandLine + L'\0';
  std::wstring folder = AnsiToWide(workDir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!StartProcessRetrying([&] {
        return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, &block[0],
                              workDir.empty() ? nullptr : folder.c_str(), &startup, &info);
      })) {
    fprintf(stderr, "cannot start %ls: error %lu\n", commandLine.c_str(), GetLastError());
    return false;
  }
  // Only the process handle is needed; closing the thread's handle does not stop the thread.
  CloseHandle(info.hThread);
  handle_ = info.hProcess;
  id_ = info.dwProcessId;
  return true;
}

// A process handle is signalled once the process ends, so a wait of 0 ms that times out means it
// still runs.
bool Process::Running() const { return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }

// An empty caption matches any title. Only visible windows of this very process count.
HWND Process::WaitForWindow(const std::string& caption, DWORD timeoutMs, const char* className) const {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        const char* name = caption.empty() ? nullptr : caption.c_str();
        for (HWND h = FindWindowExA(nullptr, nullptr, className, name); h; h = FindWindowExA(nullptr, h, className, name))
          if (ProcessOf(h) == id_ && IsWindowVisible(h)) return (found = h) != nullptr;
        // Once the process has ended, no window can come: true ends the wait early and found stays
        // null.
        return !Running();
      },
      timeoutMs);
  return found;
}

// Returns false on a timeout or without a process, and leaves exitCode untouched then.
bool Process::WaitExit(DWORD timeoutMs, DWORD* exitCode) const {
  if (!handle_ || WaitForSingleObject(handle_, timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(handle_, &code);
  if (exitCode) *exitCode = code;
  return true;
}

void Process::Kill() {
  if (!handle_) return;
  if (Running()) {
    TerminateProcess(handle_, 99);
    // TerminateProcess returns before the process is gone, so this waits for the end, 5 s at most.
    WaitForSingleObject(handle_, 5000);
  }
  CloseHandle(handle_);
  handle_ = nullptr;
  id_ = 0;
}

}  // namespace winkit
