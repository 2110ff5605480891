#include "save/dumper_lock.h"

#include <stdlib.h>

DumperLockStatus TakeDumperLock(DumperLock *lock, bool wait, void (*waiting)(void *), void *context) {
  DumperLockStatus status = lock->Take(0);
  if (status != DUMPER_LOCK_BUSY || !wait) return status;
  if (waiting != nullptr) waiting(context);
  return lock->Take(DumperLockWaitMs());
}

int DumperLockWaitMs() {
  const char *lock = getenv("BRANNOX_TEST_DUMPER_LOCK");
  const char *wait = getenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS");
  if (lock == nullptr || *lock == '\0' || wait == nullptr || *wait == '\0') return DUMPER_LOCK_WAIT_MS;
  int ms = atoi(wait);
  return ms >= 0 && ms < DUMPER_LOCK_WAIT_MS ? ms : DUMPER_LOCK_WAIT_MS;
}

namespace {
thread_local DumperLockCancel *t_cancel = nullptr;
}

DumperLockCancel::Scope::Scope(DumperLockCancel *cancel) : outer_(t_cancel) { t_cancel = cancel; }

DumperLockCancel::Scope::~Scope() { t_cancel = outer_; }

DumperLockCancel *DumperLockCancel::Current() { return t_cancel; }
