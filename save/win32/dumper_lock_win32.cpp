// The dumper lock on Windows: a named mutex in the Global\ namespace, shared
// by every session; in Local\ (this session) where Global\ is refused. The
// system releases a dying owner's mutex (WAIT_ABANDONED to the next taker).
#include <stdlib.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "save/dumper_lock.h"

namespace {

const char kName[] = "Brannox.Dumper";

// Everyone may wait on the mutex and release it, whoever made it: under the
// default DACL a mutex made by an elevated program or another user would shut
// the others out, and they would each go to a Local\ mutex of their own.
const char kEveryoneMayWait[] = "D:(A;;0x00100001;;;WD)";  // SYNCHRONIZE | MUTEX_MODIFY_STATE
// All a lock needs, and all that a mutex made that way grants.
const DWORD kAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

HANDLE CreateDumperMutex(DWORD *error) {
  std::string name = DumperLockName();
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kEveryoneMayWait, SDDL_REVISION_1, &sd, nullptr)) {
    *error = GetLastError();
    return nullptr;
  }
  SECURITY_ATTRIBUTES everyone = {sizeof everyone, sd, FALSE};
  HANDLE mutex = CreateMutexExA(&everyone, ("Global\\" + name).c_str(), 0, kAccess);
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
    mutex = CreateMutexExA(&everyone, ("Local\\" + name).c_str(), 0, kAccess);
  *error = mutex == nullptr ? GetLastError() : 0;
  LocalFree(sd);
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
  // The mutex first: when both are signalled the wait names the lower
  // index, so a free lock is taken even after a cancel.
  HANDLE objects[2] = {(HANDLE)handle_, nullptr};
  DWORD count = 1;
  if (DumperLockCancel *cancel = DumperLockCancel::Current())
    if (cancel->event_ != 0) objects[count++] = (HANDLE)cancel->event_;
  switch (WaitForMultipleObjects(count, objects, FALSE, (DWORD)waitMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED_0:  // its owner died; the dumper's last command ended with it
      held_ = true;
      return DUMPER_LOCK_HELD;
    case WAIT_OBJECT_0 + 1:  // cancelled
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

DumperLockCancel::DumperLockCancel() { event_ = (intptr_t)CreateEventA(nullptr, TRUE, FALSE, nullptr); }

DumperLockCancel::~DumperLockCancel() {
  if (event_ != 0) CloseHandle((HANDLE)event_);
}

void DumperLockCancel::Cancel() {
  cancelled_ = true;
  if (event_ != 0) SetEvent((HANDLE)event_);
}
