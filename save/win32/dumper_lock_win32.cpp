// The dumper lock on Windows: a named mutex in the Global\ namespace, shared
// by every session; in Local\ (this session) where Global\ is refused. The
// system releases a dying owner's mutex (WAIT_ABANDONED to the next taker).
#include <stdlib.h>
#include <windows.h>

#include <string>

#include "save/dumper_lock.h"

namespace {

const char kName[] = "Brannox.Dumper";

HANDLE CreateDumperMutex(DWORD *error) {
  std::string name = DumperLockName();
  HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
    mutex = CreateMutexA(nullptr, FALSE, ("Local\\" + name).c_str());
  *error = mutex == nullptr ? GetLastError() : 0;
  return mutex;
}

}  // namespace

const char *DumperLockName() {
  const char *test = getenv("BRANNOX_TEST_DUMPER_LOCK");
  return test != nullptr && *test != '\0' ? test : kName;
}

DumperLockStatus DumperLock::Take(int waitMs) {
  if (held_) return DUMPER_LOCK_HELD;
  if (handle_ == -1) {
    DWORD error;
    HANDLE mutex = CreateDumperMutex(&error);
    if (mutex == nullptr) {
      error_ = (long)error;
      return DUMPER_LOCK_FAILED;
    }
    handle_ = (intptr_t)mutex;
  }
  switch (WaitForSingleObject((HANDLE)handle_, (DWORD)waitMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its owner died; the dumper's last command ended with it
      held_ = true;
      return DUMPER_LOCK_HELD;
    case WAIT_TIMEOUT:
      return DUMPER_LOCK_BUSY;
  }
  error_ = (long)GetLastError();
  return DUMPER_LOCK_FAILED;
}

DumperLock::~DumperLock() {
  if (handle_ == -1) return;
  if (held_) ReleaseMutex((HANDLE)handle_);
  CloseHandle((HANDLE)handle_);
}
