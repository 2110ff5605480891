// The simulated bus as a file, so that a test driver and the program it
// starts (whose libusb0.dll is the simulator) share one cartridge. The format
// is described in sim/sim_control.h.
#pragma once

#include <stdint.h>

#include <string>

#include "sim/dumper_model.h"

namespace sim {

// Replaces the devices of *bus with those of the file. False, with a reason
// in *error, when it cannot be read or is not a state file.
bool LoadState(const std::string &path, Bus *bus, std::string *error = nullptr);

// Writes the whole bus (config, counters, save memory, request log) to path,
// replacing the file in one step.
bool SaveState(const std::string &path, const Bus &bus);

std::string FormatState(const Bus &bus);

// An exclusive lock on the state file, held while it lives: processes that
// share the file make each read-change-write of it under this lock, so none
// loses another's change. An flock on path + ".lock" on Linux, a named mutex
// for the path on Windows (no file beside the state there: the tests look
// at what is in its folder). One implementation per platform (posix/, win32/).
class StateFileLock {
 public:
  explicit StateFileLock(const std::string &statePath);
  ~StateFileLock();
  StateFileLock(const StateFileLock &) = delete;
  StateFileLock &operator=(const StateFileLock &) = delete;

 private:
  intptr_t handle_;
};
bool ParseState(const std::string &text, Bus *bus, std::string *error = nullptr);

}  // namespace sim
