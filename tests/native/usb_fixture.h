// Shared by the native USB tests: simulated dumpers on a umockdev bus that
// the real libusb 0.1 of the test process scans.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/umockdev_bus.h"

// A healthy dumper, as a starting point for the odd ones.
inline sim::DeviceConfig Dumper() { return sim::DeviceConfig(); }

inline sim::DeviceConfig WithFault(sim::TransferFault fault, int at, int shortCount = 0) {
  sim::DeviceConfig c;
  c.fault = fault;
  c.faultAt = at;
  c.shortCount = shortCount;
  return c;
}

class UsbTest : public ::testing::Test {
 protected:
  // Puts these devices on the bus, listed in this order. Call through
  // ASSERT_NO_FATAL_FAILURE.
  void Plug(const std::vector<sim::DeviceConfig> &devices) {
    bus_ = std::make_unique<sim::UmockdevBus>(devices);
    ASSERT_EQ(bus_->error(), "");
  }
  void PlugNoBus() {
    bus_ = std::make_unique<sim::UmockdevBus>(sim::UmockdevBus::NO_BUS);
    ASSERT_EQ(bus_->error(), "");
  }
  sim::UmockdevBus &bus() { return *bus_; }
  sim::Device &device(size_t i) { return bus_->device(i); }

 private:
  std::unique_ptr<sim::UmockdevBus> bus_;
};
