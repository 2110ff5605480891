#include "sim/win32/sim_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <filesystem>

namespace sim {
namespace {

struct Host {
  Bus bus;
  std::string statePath;  // empty: the bus lives in this process only
  bool started = false;
};

void LoadOrCreate(Host &h) {
  std::string error;
  if (LoadState(h.statePath, &h.bus, &error)) return;
  std::error_code ec;
  if (!std::filesystem::exists(h.statePath, ec)) {
    h.bus.Reset();
    h.bus.Add();
    SaveState(h.statePath, h.bus);
    return;
  }
  // A broken file is the test's mistake; say so, and show an empty bus.
  fprintf(stderr, "USB simulator: %s: %s\n", h.statePath.c_str(), error.c_str());
  h.bus.Reset();
}

Host &Started() {
  static Host h;
  if (!h.started) {
    h.started = true;
    const char *path = getenv("BRANNOX_SIM_STATE");
    if (path != nullptr && *path != '\0')
      h.statePath = path;
    else
      h.bus.Add();  // the demo's dumper
  }
  return h;
}

}  // namespace

Bus &HostBus() {
  Host &h = Started();
  if (!h.statePath.empty()) LoadOrCreate(h);
  return h.bus;
}

HostChange::HostChange() {
  if (!Started().statePath.empty()) lock_.emplace(Started().statePath);
}

void HostChanged() {
  Host &h = Started();
  if (!h.statePath.empty() && !SaveState(h.statePath, h.bus))
    fprintf(stderr, "USB simulator: cannot write %s\n", h.statePath.c_str());
}

int HostControl(size_t device, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                uint16_t length, uint8_t *data) {
  HostChange change;
  Bus &bus = HostBus();
  if (device >= bus.size()) return ERR_NODEV;
  Device &d = bus[device];
  size_t logged = d.log().size();
  int result = d.Control(requestType, request, value, index, length, data);
  if (d.log().size() > logged) d.log().back().process = (int)GetCurrentProcessId();
  HostChanged();
  return result;
}

std::string HostBinding(size_t device) {
  // Read at every call: an in-process test may change it between cases.
  char list[512];
  DWORD n = GetEnvironmentVariableA("BRANNOX_SIM_BINDING", list, sizeof list);
  if (n == 0 || n >= sizeof list) return "libusb0";
  std::string rest(list, n);
  for (size_t i = 0; i < device; ++i) {
    size_t comma = rest.find(',');
    if (comma == std::string::npos) return "libusb0";
    rest.erase(0, comma + 1);
  }
  std::string item = rest.substr(0, rest.find(','));
  return item.empty() ? "libusb0" : item;
}

bool BoundTo(size_t device, const char *service) { return _stricmp(HostBinding(device).c_str(), service) == 0; }

}  // namespace sim
