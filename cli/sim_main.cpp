// brannox-cli on the simulated dumper: the same front end, with a umockdev
// bus attached beneath the real libusb before anything scans it. Run under
// LD_PRELOAD=libumockdev-preload.so.0 (scripts/sim does).
//
// BRANNOX_SIM_STATE names a state file (sim/sim_state.h) that keeps the
// cartridge between runs; it is made with the default dumper when missing.
// Without it every run starts with a fresh cartridge. Runs at the same time
// share the cartridge: each request is made on the device as the file holds
// it and written back at once, under the file's lock (sim::StateFileLock),
// and logged with the id of the process that sent it. Each run starts with
// an empty request log (BRANNOX_SIM_KEEP_LOG=1: it adds to the one in the
// file, so that runs at the same time log into one) and counts its vendor
// requests from 1 (the start request), so that BRANNOX_SIM_FAULT can pick
// one for this run only:
//   KIND@N          fail, stall, timeout, short, unplug or corrupt at
//                   vendor request N
//   no-dumper       nothing on the bus
//   no-save-memory  a cartridge that does not keep what is written
//   locked          a dumper that cannot be opened (as without the udev rule)
//   other-device    a device with the dumper's ids but another product name
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/signals.h"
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

// Every request on the device as the state file holds it, written back
// before the next process may have its turn.
class SharedState : public sim::UmockdevBus::RequestHooks {
 public:
  explicit SharedState(std::string path) : path_(std::move(path)) {}

  void Before(size_t i, sim::Device &device) override {
    lock_.emplace(path_);
    loaded_ = sim::LoadState(path_, &file_) && i < file_.size();
    if (!loaded_) return;  // gone: this run goes on with its own copy
    device.memory() = file_[i].memory();
    device.log() = file_[i].log();
    logged_ = device.log().size();
    vendorRequests_ = device.vendorRequests();
  }

  void After(size_t i, sim::Device &device) override {
    if (loaded_) {
      if (device.log().size() > logged_) device.log().back().process = (int)getpid();
      sim::Device &shared = file_[i];
      shared.memory() = device.memory();
      shared.log() = device.log();
      shared.Restore(shared.vendorRequests() + device.vendorRequests() - vendorRequests_, shared.opens(),
                     shared.closes(), device.unplugged());
      if (!sim::SaveState(path_, file_)) fprintf(stderr, "simulated dumper: cannot write %s\n", path_.c_str());
    }
    lock_.reset();
  }

 private:
  std::string path_;
  std::optional<sim::StateFileLock> lock_;
  sim::Bus file_;
  bool loaded_ = false;
  size_t logged_ = 0;
  int vendorRequests_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  const char *statePath = getenv("BRANNOX_SIM_STATE");
  bool keep = statePath != nullptr && *statePath != '\0';
  const char *keepLog = getenv("BRANNOX_SIM_KEEP_LOG");
  bool freshLog = keepLog == nullptr || std::string(keepLog) != "1";
  sim::Bus saved;
  {
    std::optional<sim::StateFileLock> lock;
    if (keep) lock.emplace(statePath);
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
      if (freshLog) saved[i].log().clear();
      saved[i].Restore(freshLog ? 0 : saved[i].vendorRequests(), saved[i].opens(), saved[i].closes(), false);
    }
    if (keep && !sim::SaveState(statePath, saved)) {
      fprintf(stderr, "simulated dumper: cannot write %s\n", statePath);
      return EXIT_USAGE;
    }
  }
  sim::Bus run;
  for (size_t i = 0; i < saved.size(); ++i) {
    run.Add() = saved[i];
    run[i].Restore(0, saved[i].opens(), saved[i].closes(), false);  // faults count this run's requests
  }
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
  // The faults stay this run's: the file keeps its own configuration.
  SharedState shared(keep ? statePath : "");
  if (keep) bus.SetRequestHooks(&shared);

  Console console = SystemConsole();
  WatchSignals(console);
  return RunCli(std::vector<std::string>(argv + 1, argv + argc), console);
}
