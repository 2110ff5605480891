// The simulated dumpers beneath the real libusb 0.1 of Linux: a umockdev
// testbed with bus 001 whose device nodes carry the models' descriptors, and
// an ioctl handler per node that feeds USBDEVFS_CONTROL to the model.
//
// libusb 0.1 keeps its device list for the whole process and umockdev allows
// one testbed, so a test process holds one UmockdevBus, created before
// anything calls libusb. Run under LD_PRELOAD=libumockdev-preload.so.0.
#pragma once

#include <string>
#include <vector>

#include "sim/dumper_model.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace sim {

class UmockdevBus {
 public:
  enum NoBus { NO_BUS };
  // Bus 001 holding these devices, which libusb then lists in this order
  // (checked with a scan here; see error()). An empty list is a bus without
  // devices.
  explicit UmockdevBus(const std::vector<DeviceConfig> &devices);
  // No USB bus at all.
  explicit UmockdevBus(NoBus);
  ~UmockdevBus();
  UmockdevBus(const UmockdevBus &) = delete;
  UmockdevBus &operator=(const UmockdevBus &) = delete;

  // Empty when the testbed is up and libusb lists the devices as asked.
  const std::string &error() const { return error_; }

  size_t size() const { return bus_.size(); }
  Device &device(size_t i) { return bus_[i]; }

  // Pulls the device out: its open handles get -ENODEV, and later scans no
  // longer list it.
  void Unplug(size_t i);
  // Plugs a device pulled out (by Unplug or an unplug fault) back in, as it
  // is now: its node is made again, and the next scan lists it.
  void Replug(size_t i);

  // File descriptors of the device's node open right now (libusb opens the
  // node for every scan and for usb_open, and closes it at usb_close).
  int OpenHandles(size_t i) const;
  // How many bus scans have looked at the device (one CONNECTINFO each).
  int Scans(size_t i) const;

  // The model index of each device libusb lists now, in list order.
  std::vector<int> ListedDevices() const;

  // Called around every control request that reaches a model, on umockdev's
  // thread: a harness whose devices other processes share brings the model
  // up to date before and stores it after. Null: no such calls.
  struct RequestHooks {
    virtual void Before(size_t i, Device &device) = 0;
    virtual void After(size_t i, Device &device) = 0;
  };
  void SetRequestHooks(RequestHooks *hooks) { hooks_ = hooks; }

 private:
  struct Node;
  void Start();
  void PlugAll();
  std::string NodePath(size_t i) const;
  static int HandleIoctl(void *base, void *client, Node *node);

  UMockdevTestbed *testbed_ = nullptr;
  std::string root_;
  Bus bus_;
  std::vector<Node *> nodes_;
  std::string error_;
  RequestHooks *hooks_ = nullptr;
};

}  // namespace sim
