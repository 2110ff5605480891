// The simulated bus as a file, so that a test driver and the program it
// starts (whose libusb0.dll is the simulator) share one cartridge. The format
// is described in sim/sim_control.h.
#pragma once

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
bool ParseState(const std::string &text, Bus *bus, std::string *error = nullptr);

}  // namespace sim
