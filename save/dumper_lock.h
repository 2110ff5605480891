// One Brannox program at a time on the dumper. Every command that sends the
// dumper requests holds a DumperLock from its first request to its last, so
// the requests of two programs never interleave: on Linux an flock on a lock
// file that every user can open, at one path for every user of the machine
// (save/posix/dumper_lock_posix.h), on Windows a named mutex. Both go with the
// process, so a program that dies holding the lock blocks nobody.
// One implementation per platform (posix/, win32/).
#pragma once

#include <stdint.h>

#include <atomic>

enum DumperLockStatus {
  DUMPER_LOCK_HELD,    // ours until the DumperLock goes
  DUMPER_LOCK_BUSY,    // another program held it for the whole wait, or until a DumperLockCancel ended it
  DUMPER_LOCK_FAILED,  // the system refused the lock, or the path holds no lock file; error() says why
};

// How long a command waits for another program to finish with the dumper.
enum { DUMPER_LOCK_WAIT_MS = 60000 };

class DumperLockCancel;

class DumperLock {
 public:
  DumperLock() = default;
  ~DumperLock();  // lets go
  DumperLock(const DumperLock &) = delete;
  DumperLock &operator=(const DumperLock &) = delete;

  // Waits up to waitMs (0: not at all) for the lock, less when the thread's
  // DumperLockCancel is cancelled. A free lock is taken all the same.
  DumperLockStatus Take(int waitMs);
  bool held() const { return held_; }
  // errno or GetLastError behind DUMPER_LOCK_FAILED.
  long error() const { return error_; }

 private:
  intptr_t handle_ = -1;  // the lock file's descriptor, or the mutex's HANDLE
  bool held_ = false;
  long error_ = 0;
};

// Ends a wait for the dumper lock early: a window closed while its command
// waits for another program has nothing to wait for. While a Scope lives,
// every Take on its thread waits also for Cancel(), which may come from any
// thread (and, on Linux, from a signal handler); the wait then ends at once
// with DUMPER_LOCK_BUSY, nothing taken, so the command ends as a busy one,
// with nothing sent, and the front end that cancelled knows why. Nothing
// uses it unless a front end sets one up.
class DumperLockCancel {
 public:
  DumperLockCancel();
  ~DumperLockCancel();
  DumperLockCancel(const DumperLockCancel &) = delete;
  DumperLockCancel &operator=(const DumperLockCancel &) = delete;

  void Cancel();
  bool cancelled() const { return cancelled_; }

  class Scope {
   public:
    explicit Scope(DumperLockCancel *cancel);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

   private:
    DumperLockCancel *outer_;
  };
  // The one in force on the calling thread, or null.
  static DumperLockCancel *Current();

 private:
  friend class DumperLock;
  std::atomic<bool> cancelled_{false};  // lock-free: a signal handler may set it
  intptr_t event_ = 0;  // Windows: a manual-reset event that Cancel sets
};

// Takes the lock for one command: at once when it is free; otherwise calls
// waiting(context) once and then waits up to DumperLockWaitMs(), unless wait
// is false. The policy both front ends share.
DumperLockStatus TakeDumperLock(DumperLock *lock, bool wait, void (*waiting)(void *), void *context);

// DUMPER_LOCK_WAIT_MS. Tests shorten it with BRANNOX_TEST_DUMPER_LOCK_WAIT_MS,
// which only counts together with BRANNOX_TEST_DUMPER_LOCK: a test's own lock.
int DumperLockWaitMs();

// Where the lock lives: the lock file's path, or the mutex's name (the one
// in BRANNOX_TEST_DUMPER_LOCK when a test has set it; for tests only, so
// that test runs side by side do not wait for each other). Exactly what Take
// tries, with nothing else after a failure, so a front end can name it.
const char *DumperLockName();
