// The dumper lock on Linux: flock on a file in /run/lock, the folder for
// exactly such files, which every user may create files in. Opened read-only,
// as flock needs no more and a file made by another user stays usable.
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
// Where /run/lock is missing (a system without it, a container): /tmp is
// shared by every user of the machine too.
const char kFallback[] = "/tmp/brannox-dumper.lock";

// Opens the lock file, making it when it is missing. An existing file is
// opened without O_CREAT: in a sticky, world-writable folder the kernel
// (fs.protected_regular) refuses O_CREAT on another user's file.
int OpenLockFile(const char *path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      fchmod(fd, 0644);  // readable by all whatever our umask: others open it read-only
      return fd;
    }
    if (errno != EEXIST) return -1;  // else another program made it just now
  }
  return -1;
}

long long NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

}  // namespace

const char *DumperLockName() {
  const char *test = getenv("BRANNOX_TEST_DUMPER_LOCK");
  if (test != nullptr && *test != '\0') return test;
  struct stat st;
  return stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) ? kRunLock : kFallback;
}

DumperLockStatus DumperLock::Take(int waitMs) {
  if (held_) return DUMPER_LOCK_HELD;
  if (handle_ < 0) {
    const char *name = DumperLockName();
    int fd = OpenLockFile(name);
    if (fd < 0 && name == kRunLock) fd = OpenLockFile(kFallback);
    if (fd < 0) {
      error_ = errno;
      return DUMPER_LOCK_FAILED;
    }
    handle_ = fd;
  }
  // flock has no time-out: poll, often enough that the wait ends soon after
  // the other program's last request.
  long long deadline = NowMs() + waitMs;
  for (;;) {
    if (flock((int)handle_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return DUMPER_LOCK_HELD;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = errno;
      return DUMPER_LOCK_FAILED;
    }
    if (NowMs() >= deadline) return DUMPER_LOCK_BUSY;
    usleep(20 * 1000);
  }
}

DumperLock::~DumperLock() {
  if (handle_ >= 0) close((int)handle_);  // lets the flock go with it
}
