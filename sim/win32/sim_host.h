// What the simulated DLLs of the Windows tests share (libusb0.dll and
// winusb.dll): the simulated bus of this process, kept in step with the
// state file named by BRANNOX_SIM_STATE (sim/sim_control.h), and the driver
// Windows has bound each of its devices to.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>

#include "sim/dumper_model.h"
#include "sim/sim_state.h"

namespace sim {

// The bus, read again from the state file if there is one. Without a file it
// lives in this process and starts with the demo's dumper; started with a
// file that does not exist yet, it writes one with a healthy dumper.
Bus &HostBus();

// The state file's lock for one call that changes the bus, from reading the
// file to writing it back: other processes may share the file.
class HostChange {
 public:
  HostChange();

 private:
  std::optional<StateFileLock> lock_;
};
// Writes the bus back to the state file, if there is one.
void HostChanged();

// One control request to device `device` of the bus, logged with the id of
// this process: a byte count or a negative Linux errno (ERR_NODEV for no such
// device).
int HostControl(size_t device, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                uint16_t length, uint8_t *data);

// Opens the device for this process as the drivers do: refused while another
// process that still runs has it open (see sim_host.cpp), and for a device
// that is gone or configured to refuse. Counts the open; the caller writes
// the bus back (HostChanged) under its HostChange.
bool HostOpen(Device &device);
// True when the refusal is another process's hold.
bool HeldElsewhere(const Device &device);
// One handle of this process's closed; the device is free after the last.
void HostClose(Device &device);

// The service Windows has bound device `device` to: the item of that place
// in the comma-separated list of the environment variable
// BRANNOX_SIM_BINDING ("libusb0", "WinUSB", or any other name), or
// "libusb0" without one.
std::string HostBinding(size_t device);
bool BoundTo(size_t device, const char *service);

}  // namespace sim
