#include "sim_api.h"

#include <windows.h>

#include "dumper/win32/system_library.h"

namespace {

template <typename F>
bool Bind(HMODULE dll, const char *name, F *slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
  return *slot != nullptr;
}

}  // namespace

const SimApi *Sim() {
  static SimApi api;
  static const SimApi *bound = nullptr;
  if (bound) return bound;
  // The same module the dumper link loads from the system folder.
  HMODULE dll = LoadSystemLibrary(L"libusb0.dll");
  if (dll && Bind(dll, "sim_default_config", &api.defaultConfig) && Bind(dll, "sim_reset", &api.reset) &&
      Bind(dll, "sim_add_device", &api.addDevice) && Bind(dll, "sim_set_config", &api.setConfig) &&
      Bind(dll, "sim_set_save", &api.setSave) && Bind(dll, "sim_get_save", &api.getSave) &&
      Bind(dll, "sim_log_size", &api.logSize) && Bind(dll, "sim_get_request", &api.getRequest) &&
      Bind(dll, "sim_clear_log", &api.clearLog) && Bind(dll, "sim_opens", &api.opens) &&
      Bind(dll, "sim_closes", &api.closes) && Bind(dll, "sim_unplug", &api.unplug) &&
      Bind(dll, "sim_observe_requests", &api.observeRequests))
    bound = &api;
  return bound;
}

std::vector<sim_request> SimApi::Log(int device) const {
  std::vector<sim_request> log(logSize(device) > 0 ? logSize(device) : 0);
  for (size_t i = 0; i < log.size(); ++i) getRequest(device, (int)i, &log[i]);
  return log;
}

std::vector<sim_request> SimApi::VendorLog(int device) const {
  std::vector<sim_request> vendor;
  for (const sim_request &r : Log(device))
    if ((r.request_type & 0x60) == 0x40) vendor.push_back(r);
  return vendor;
}

std::vector<unsigned char> SimApi::Save(int device) const {
  std::vector<unsigned char> save(8192);
  getSave(device, save.data(), (int)save.size());
  return save;
}
