// What brannox-cli's commands cost beyond the device's own time, natively:
// the real libusb 0.1 over the simulated dumper under umockdev, with its
// latency model on (BRANNOX_SIM_LATENCY). Times each command call in this
// process and compares it with the device time the model charges for the
// requests it sent. Prints one row per command path; asserts nothing.
//   LD_PRELOAD=libumockdev-preload.so.0 cli_bench [RUNS]
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/table.h"
#include "cli/commands.h"
#include "dumper/dumper.h"
#include "sim/umockdev_bus.h"

namespace {

struct Result {
  double measuredMs, modelMs, replayMs;
  int requests, vendorRequests, exitCode;
};

// Sends the logged requests again, straight through libusb on a handle
// opened beforehand (the command closed its own) and nothing else: the
// device's time plus what the library and the simulator's plumbing add, the
// floor under any command.
double Replay(const std::vector<sim::Request> &log) {
  usb_dev_handle *handle = nullptr;
  if (OpenDumper(&handle) != DUMPER_OK) return 0;
  unsigned char buffer[256];
  auto start = std::chrono::steady_clock::now();
  for (const sim::Request &q : log) {
    if (q.requestType & 0x80)
      usb_control_msg(handle, q.requestType, q.request, q.value, q.index, (char *)buffer,
                      q.length, TRANSFER_TIMEOUT_MS);
    else
      usb_control_msg(handle, q.requestType, q.request, q.value, q.index, (char *)q.data.data(),
                      (int)q.data.size(), TRANSFER_TIMEOUT_MS);
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  usb_close(handle);
  return ms;
}

Result Time(sim::UmockdevBus &bus, const std::function<int()> &command) {
  bus.device(0).log().clear();
  auto start = std::chrono::steady_clock::now();
  int exitCode = command();
  auto end = std::chrono::steady_clock::now();
  sim::Latency latency = sim::LatencyFromEnvironment();
  Result r = {std::chrono::duration<double, std::milli>(end - start).count(), 0, 0, 0, 0, exitCode};
  std::vector<sim::Request> log = bus.device(0).log();
  for (const sim::Request &q : log) {
    ++r.requests;
    if (q.isVendor()) ++r.vendorRequests;
    r.modelMs += latency.TransferUs(q.result > 0 ? q.result : 0) / 1000.0;
  }
  r.replayMs = Replay(log);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 5;
  sim::UmockdevBus bus({sim::DeviceConfig()});
  if (!bus.error().empty()) {
    fprintf(stderr, "simulated dumper: %s (run under LD_PRELOAD=libumockdev-preload.so.0)\n",
            bus.error().c_str());
    return 1;
  }
  Console console;
  console.out = console.err = [](const std::string &) {};
  console.readLine = [](std::string *) { return false; };
  std::string file = "/tmp/brannox_cli_bench_" + std::to_string(getpid()) + ".sav";
  // A write keeps the cartridge's save first: in a folder of the bench's own.
  std::string data = "/tmp/brannox_cli_bench_data_" + std::to_string(getpid());
  setenv("XDG_DATA_HOME", data.c_str(), 1);

  struct Path {
    const char *name;
    int minimum;  // vendor requests the protocol needs
    std::function<int()> run;
    std::vector<Result> results;
  };
  std::vector<Path> paths = {
      // Every command finds and starts the dumper afresh: the one before closed it.
      {"first backup", 1 + 6 + 2 * 32, [&] { return BackupCommand(console, file, true, true); }, {}},
      {"later backup", 1 + 6 + 2 * 32, [&] { return BackupCommand(console, file, true, true); }, {}},
      {"write", 1 + 6 + 2 * 32 + 32 + 32, [&] { return WriteCommand(console, file, true, true); }, {}},
      {"verify", 1 + 32, [&] { return VerifyCommand(console, file, true); }, {}},
  };
  for (int r = 0; r < runs; ++r)
    for (Path &p : paths) p.results.push_back(Time(bus, p.run));
  unlink(file.c_str());
  if (system(("rm -rf '" + data + "'").c_str()) != 0) fprintf(stderr, "note: %s was not removed\n", data.c_str());

  PrintHeader();
  for (const Path &p : paths) {
    std::vector<double> measured, model, replay;
    for (const Result &r : p.results) {
      if (r.exitCode != EXIT_DONE) printf("%s: a run ended with exit code %d\n", p.name, r.exitCode);
      measured.push_back(r.measuredMs);
      model.push_back(r.modelMs);
      replay.push_back(r.replayMs);
    }
    PrintRow(p.name, p.results.back().requests, p.results.back().vendorRequests, p.minimum,
             Median(measured), Median(model), Median(replay));
  }
  return 0;
}
