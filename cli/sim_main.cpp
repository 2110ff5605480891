// brannox-cli on the simulated dumper: the same front end, with a umockdev
// bus attached beneath the real libusb before anything scans it. Run under
// LD_PRELOAD=libumockdev-preload.so.0 (scripts/sim does).
//
// BRANNOX_SIM_STATE names a state file (sim/sim_state.h) that keeps the
// cartridge between runs; it is made with the default dumper when missing.
// Without it every run starts with a fresh cartridge. Each run starts with
// an empty request log and counts its vendor requests from 1 (the start
// request), so that BRANNOX_SIM_FAULT can pick one for this run only:
//   KIND@N          fail, stall, timeout, short, unplug or corrupt at
//                   vendor request N
//   no-dumper       nothing on the bus
//   no-save-memory  a cartridge that does not keep what is written
//   locked          a dumper that cannot be opened (as without the udev rule)
//   other-device    a device with the dumper's ids but another product name
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "cli/cli.h"
#include "sim/sim_state.h"
#include "sim/umockdev_bus.h"

namespace {

// Changes this run's bus as the fault asks; false when it names no fault.
bool ApplyFault(const std::string &fault, sim::Bus *bus, bool *noDumper) {
  if (fault.empty()) return true;
  if (fault == "no-dumper") {
    *noDumper = true;
    return true;
  }
  if (bus->size() == 0) return false;
  sim::DeviceConfig &c = (*bus)[0].config();
  if (fault == "no-save-memory")
    c.saveWritable = false;
  else if (fault == "locked")
    c.openFails = true;
  else if (fault == "other-device")
    c.product = u"other";
  else {
    size_t at = fault.find('@');
    if (at == std::string::npos || !sim::ParseFault(fault.substr(0, at), &c.fault)) return false;
    c.faultAt = atoi(fault.c_str() + at + 1);
    return c.faultAt > 0;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const char *statePath = getenv("BRANNOX_SIM_STATE");
  bool keep = statePath != nullptr && *statePath != '\0';
  sim::Bus saved;
  std::string error;
  if (!keep || !sim::LoadState(statePath, &saved, &error)) {
    if (keep && !error.empty() && error.rfind("cannot read", 0) != 0) {
      fprintf(stderr, "simulated dumper: %s: %s\n", statePath, error.c_str());
      return EXIT_USAGE;
    }
    saved.Reset();
    saved.Add();
  }
  // A new run: the dumper plugged in again, nothing logged yet.
  for (size_t i = 0; i < saved.size(); ++i) {
    saved[i].log().clear();
    saved[i].Restore(0, saved[i].opens(), saved[i].closes(), false);
  }
  sim::Bus run;
  for (size_t i = 0; i < saved.size(); ++i) run.Add() = saved[i];
  bool noDumper = false;
  const char *fault = getenv("BRANNOX_SIM_FAULT");
  if (!ApplyFault(fault ? fault : "", &run, &noDumper)) {
    fprintf(stderr, "simulated dumper: BRANNOX_SIM_FAULT=%s is not a fault (see cli/sim_main.cpp)\n", fault);
    return EXIT_USAGE;
  }

  std::vector<sim::DeviceConfig> configs;
  if (!noDumper)
    for (size_t i = 0; i < run.size(); ++i) configs.push_back(run[i].config());
  sim::UmockdevBus bus(configs);
  if (!bus.error().empty()) {
    fprintf(stderr, "simulated dumper: %s\n", bus.error().c_str());
    return EXIT_LINK;
  }
  for (size_t i = 0; i < bus.size(); ++i) bus.device(i) = run[i];

  Console console = SystemConsole();
  int result = RunCli(std::vector<std::string>(argv + 1, argv + argc), console);

  // The cartridge and the log go back; the faults were for this run only.
  for (size_t i = 0; i < bus.size(); ++i) {
    sim::DeviceConfig config = saved[i].config();
    saved[i] = bus.device(i);
    saved[i].config() = config;
  }
  if (keep && !sim::SaveState(statePath, saved))
    fprintf(stderr, "simulated dumper: cannot write %s\n", statePath);
  return result;
}
