// The control functions of the simulated libusb0.dll, found at run time in
// the module the dumper link loads.
#pragma once

#include <vector>

#include "sim/sim_control.h"

struct SimApi {
  sim_default_config_fn defaultConfig;
  sim_reset_fn reset;
  sim_add_device_fn addDevice;
  sim_set_config_fn setConfig;
  sim_set_save_fn setSave;
  sim_get_save_fn getSave;
  sim_log_size_fn logSize;
  sim_get_request_fn getRequest;
  sim_clear_log_fn clearLog;
  sim_counter_fn opens;
  sim_counter_fn closes;
  sim_unplug_fn unplug;
  sim_observe_requests_fn observeRequests;

  sim_device_config Dumper() const {
    sim_device_config c;
    defaultConfig(&c);
    return c;
  }
  std::vector<sim_request> Log(int device) const;
  std::vector<sim_request> VendorLog(int device) const;
  std::vector<unsigned char> Save(int device) const;
};

// Null when libusb0.dll is not the simulator.
const SimApi *Sim();
