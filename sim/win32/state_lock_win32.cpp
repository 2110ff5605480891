// The state file's lock on Windows: a named mutex for the file's full path,
// so that no file is left beside it; the system lets it go when its owner
// dies (WAIT_ABANDONED to the next one).
#include <ctype.h>
#include <windows.h>

#include <functional>

#include "sim/sim_state.h"

namespace sim {

StateFileLock::StateFileLock(const std::string &statePath) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(statePath.c_str(), sizeof full, full, nullptr);
  std::string path = n > 0 && n < sizeof full ? std::string(full, n) : statePath;
  for (char &c : path) c = (char)tolower((unsigned char)c);  // one file, however it is spelt
  std::string name = "Local\\brannox-sim-state-" + std::to_string(std::hash<std::string>()(path));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  handle_ = (intptr_t)mutex;
  // Without the mutex the process works alone, as before there was one.
  if (mutex != nullptr) WaitForSingleObject(mutex, INFINITE);
}

StateFileLock::~StateFileLock() {
  if (handle_ == 0) return;
  ReleaseMutex((HANDLE)handle_);
  CloseHandle((HANDLE)handle_);
}

}  // namespace sim
