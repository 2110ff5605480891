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

namespace {

uint64_t StartOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (uint64_t)created.dwHighDateTime << 32 | created.dwLowDateTime;
}

Device::Holder Me() {
  static const Device::Holder me = {(int)GetCurrentProcessId(), StartOf(GetCurrentProcess()), 0};
  return me;
}

bool IsMe(const Device::Holder &h) { return h.process == Me().process && h.started == Me().started; }

// A holder that died (or whose id now names another process) holds nothing:
// the system closes a dead process's handles, and with them its device.
bool StillRuns(const Device::Holder &h) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, (DWORD)h.process);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to look at
  bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT && StartOf(process) == h.started;
  CloseHandle(process);
  return runs;
}

}  // namespace

// Both drivers give a device to one program at a time:
// - libusb-win32's usb_open opens the device with CreateFile and a share
//   mode of 0, and the CreateFile documentation says such a device "cannot
//   be opened again until the handle to the file or device is closed" (a
//   second CreateFile fails with ERROR_SHARING_VIOLATION); usb_open then
//   returns null, which is all libusb0.dll tells its caller.
// - WinUSB: Microsoft's "WinUSB considerations" (Windows driver docs, USB)
//   says WinUSB does not support several applications on one device at
//   once; the second program's CreateFile of the device path fails with
//   ERROR_ACCESS_DENIED.
// Within one process the simulation lets a second handle through, as the
// program never holds two.
bool HeldElsewhere(const Device &device) {
  const Device::Holder &h = device.holder();
  return h.handles > 0 && !IsMe(h) && StillRuns(h);
}

bool HostOpen(Device &device) {
  Device::Holder &h = device.holder();
  if (HeldElsewhere(device)) return false;
  if (!device.Open()) return false;
  if (h.handles == 0 || !IsMe(h)) h = Me();
  ++h.handles;
  return true;
}

void HostClose(Device &device) {
  Device::Holder &h = device.holder();
  if (IsMe(h) && h.handles > 0 && --h.handles == 0) h = Device::Holder();
  device.Close();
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
