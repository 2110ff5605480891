// The state file's lock on Linux: flock on a file beside it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "sim/sim_state.h"

namespace sim {

StateFileLock::StateFileLock(const std::string &statePath)
    : handle_(open((statePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  // Without the lock file the process works alone, as before there was one.
  if (handle_ >= 0) flock((int)handle_, LOCK_EX);
}

StateFileLock::~StateFileLock() {
  if (handle_ >= 0) close((int)handle_);
}

}  // namespace sim
