// The dumper lock on Linux: flock on one file that every user of the machine
// opens, in /run/lock, the folder for exactly such files, or in /tmp where
// /run/lock is not open to all. Opened read-only, as flock needs no more and a
// file made by another user stays usable.
#include "save/posix/dumper_lock_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "save/dumper_lock.h"

namespace {

const char kRunLock[] = "/run/lock/brannox-dumper.lock";
const char kTmp[] = "/tmp/brannox-dumper.lock";

// O_NOFOLLOW: a link at the path is not our file. O_NONBLOCK: a FIFO there
// would block the open until a writer came, past every wait.
const int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The lock file's descriptor, or -1 with errno. Only a regular file will do:
// a FIFO, a folder or a device there is someone else's. An existing file is
// opened without O_CREAT: in a sticky, world-writable folder the kernel
// (fs.protected_regular) refuses O_CREAT on another user's file.
int OpenLockFile(const char *path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(path, kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path, kOpenFlags | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        fchmod(fd, 0644);  // readable by all whatever our umask: others open it read-only
      } else if (errno == EEXIST) {
        continue;  // another program made it just now
      }
    }
    if (fd < 0) return -1;
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (error != 0) {
      close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  return -1;
}

// In microseconds: whole milliseconds would end a wait up to one short.
long long NowUs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

}  // namespace

// lstat, not stat: a link is trusted no more than a file at the lock's path.
// The rule looks only at the folder, never at who runs, so that root and the
// other users agree; no Take falls back to the other path either.
const char *ChooseDumperLockPath(const char *runLockFolder) {
  struct stat st;
  bool forAll = lstat(runLockFolder, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) &&
                (st.st_mode & S_ISVTX);
  return forAll ? kRunLock : kTmp;
}

const char *DumperLockName() {
  const char *test = getenv("BRANNOX_TEST_DUMPER_LOCK");
  if (test != nullptr && *test != '\0') return test;
  return ChooseDumperLockPath("/run/lock");
}

DumperLockStatus DumperLock::Take(int waitMs) {
  if (held_) return DUMPER_LOCK_HELD;
  if (handle_ < 0) {
    int fd = OpenLockFile(DumperLockName());  // the name the front end reports when this fails
    if (fd < 0) {
      error_ = errno;
      return DUMPER_LOCK_FAILED;
    }
    handle_ = fd;
  }
  // flock has no time-out: poll, often enough that the wait ends soon after
  // the other program's last request, or after a cancel.
  long long deadline = NowUs() + waitMs * 1000LL;
  for (;;) {
    if (flock((int)handle_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return DUMPER_LOCK_HELD;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = errno;
      return DUMPER_LOCK_FAILED;
    }
    DumperLockCancel *cancel = DumperLockCancel::Current();
    if (NowUs() >= deadline || (cancel != nullptr && cancel->cancelled())) return DUMPER_LOCK_BUSY;
    usleep(20 * 1000);
  }
}

DumperLock::~DumperLock() {
  if (handle_ >= 0) close((int)handle_);  // lets the flock go with it
}

// The wait polls, so the flag is all a cancel needs here.
DumperLockCancel::DumperLockCancel() = default;

DumperLockCancel::~DumperLockCancel() = default;

void DumperLockCancel::Cancel() { cancelled_ = true; }
