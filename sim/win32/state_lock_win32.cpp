// The state file's lock on Windows: LockFileEx on a file beside it.
#include <windows.h>

#include "sim/sim_state.h"

namespace sim {

StateFileLock::StateFileLock(const std::string &statePath) {
  HANDLE file = CreateFileA((statePath + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = (intptr_t)file;
  // Without the lock file the process works alone, as before there was one.
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at = {};
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

StateFileLock::~StateFileLock() {
  if ((HANDLE)handle_ != INVALID_HANDLE_VALUE) CloseHandle((HANDLE)handle_);  // lets the lock go with it
}

}  // namespace sim
