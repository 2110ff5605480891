// The simulated cartridge dumper: what the dumper with a cartridge
// in it answers on endpoint 0. Plain C++, no USB headers: the Linux harness
// (umockdev_bus.h) and the Windows libusb0.dll (win32/libusb0_sim.cpp) both
// feed it control requests and hand its answers back through their own stack.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// Results are byte counts or negative Linux errno values on every platform,
// as libusb 0.1 on Linux reports them.
enum : int {
  ERR_IO = -5,
  ERR_BADF = -9,
  ERR_NODEV = -19,
  ERR_PIPE = -32,  // stall
  ERR_TIMEDOUT = -110,
};

enum { ADDRESS_SPACE = 0x10000, SAVE_START = 0x6000, SAVE_BYTES = 0x2000, MAX_DATA = 256 };

enum class StringFault {
  NONE,
  ALL,            // every string descriptor request stalls
  LANGUAGE_LIST,  // only index 0 stalls: usb_get_string_simple fails, a direct read works
};

// What happens to the vendor request number faultAt (and faultAgainAt,
// faultThirdAt).
enum class TransferFault {
  NONE,
  FAIL,     // -EIO, nothing done
  STALL,    // -EPIPE, nothing done
  TIMEOUT,  // -ETIMEDOUT, nothing done
  SHORT,    // only shortCount bytes of the data stage cross the wire
  UNPLUG,   // the device goes away: this and every later request gets -ENODEV
  CORRUPT,  // answered in full, but the middle byte of the data stage (index
            // length / 2) is inverted: in the reply of an IN request, in what
            // is stored for an OUT one; a request without data is untouched
};

struct DeviceConfig {
  uint16_t vendorId = 0x16C0;
  uint16_t productId = 0x05DE;
  std::u16string manufacturer;  // default: SIM_MANUFACTURER, set by the build
  std::u16string product = u"kazzo";
  uint8_t manufacturerIndex = 1;  // 0: the device has no such string
  uint8_t productIndex = 2;
  bool saveWritable = true;  // false: a cartridge without save memory
  bool openFails = false;
  StringFault stringFault = StringFault::NONE;
  TransferFault fault = TransferFault::NONE;
  int faultAt = 0;  // 1-based count of vendor requests only; 0 = never
  int faultAgainAt = 0;  // a second request that meets a fault; 0 = none
  TransferFault faultAgain = TransferFault::NONE;  // its kind; NONE: the same as fault
  int faultThirdAt = 0;  // a third; 0 = none
  TransferFault faultThird = TransferFault::NONE;  // its kind; NONE: the same as fault
  int shortCount = 0;
  // Non-empty: served verbatim as the product string, for a device whose
  // descriptor is malformed (wrong type, a length field that lies).
  std::vector<uint8_t> productDescriptor;

  DeviceConfig();
};

// One control request as the device saw it.
struct Request {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
  std::vector<uint8_t> data;  // OUT: the bytes that arrived; IN: the bytes sent back
  int result = 0;
  int process = 0;  // who sent it, where processes share one dumper (sim_state.h); 0: not noted

  bool isVendor() const { return (requestType & 0x60) == 0x40; }
};

class Device {
 public:
  explicit Device(const DeviceConfig &config = DeviceConfig());

  const DeviceConfig &config() const { return config_; }
  DeviceConfig &config() { return config_; }

  // 18-byte device descriptor followed by the whole configuration descriptor.
  std::vector<uint8_t> Descriptors() const;

  // One control transfer; data holds `length` bytes in either direction.
  // Returns the byte count or an ERR_ value, and logs the request.
  int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
              uint16_t length, uint8_t *data);

  // Opening fails for a device configured so, and for one that is gone.
  bool Open();
  void Close() { ++closes_; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }

  // The process that has the device open, where processes share the bus
  // through the state file: its id, its start time (an id the system gave
  // out again is another process) and its open handles; 0 handles: nobody.
  // Whether the holder still runs is the platform's question (win32/sim_host.cpp).
  struct Holder {
    int process = 0;
    uint64_t started = 0;
    int handles = 0;
  };
  const Holder &holder() const { return holder_; }
  Holder &holder() { return holder_; }

  void Unplug() { unplugged_ = true; }
  bool unplugged() const { return unplugged_; }

  // The cartridge's address space; the save memory is SAVE_START.. of it.
  std::vector<uint8_t> &memory() { return memory_; }
  std::vector<uint8_t> Save() const;
  void SetSave(const std::vector<uint8_t> &bytes);  // up to SAVE_BYTES from SAVE_START

  // For tests in the same process: called with each vendor request's
  // number as it arrives, before it is answered; a cartridge taken out and
  // another put in between two requests is a SetSave here.
  std::function<void(int request)> beforeVendorRequest;

  std::vector<Request> &log() { return log_; }
  const std::vector<Request> &log() const { return log_; }
  std::vector<Request> VendorLog() const;
  int vendorRequests() const { return vendorRequests_; }

  // Restores counters and flags from a saved state (sim_state.cpp).
  void Restore(int vendorRequests, int opens, int closes, bool unplugged) {
    vendorRequests_ = vendorRequests;
    opens_ = opens;
    closes_ = closes;
    unplugged_ = unplugged;
  }

 private:
  int Standard(uint8_t requestType, uint8_t request, uint16_t value, uint16_t length, uint8_t *data);
  int Vendor(uint8_t requestType, uint8_t request, uint16_t value, uint16_t length, uint8_t *data);
  void WaitLikeTheWire(int bytes);

  DeviceConfig config_;
  std::vector<uint8_t> memory_;
  std::vector<Request> log_;
  int vendorRequests_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  bool unplugged_ = false;
  Holder holder_;
};

// The devices on the bus in the order a scan lists them.
class Bus {
 public:
  Device &Add(const DeviceConfig &config = DeviceConfig());
  void Reset() { devices_.clear(); }
  size_t size() const { return devices_.size(); }
  Device &operator[](size_t i) { return *devices_[i]; }
  const Device &operator[](size_t i) const { return *devices_[i]; }

 private:
  std::vector<std::unique_ptr<Device>> devices_;
};

// An optional timing model of a low-speed device, for benchmarks: each
// control transfer takes perTransferUs, plus perEightBytesUs for every 8
// bytes (or part) of its data stage. Off unless the environment variable
// BRANNOX_SIM_LATENCY holds "<perTransferUs>,<perEightBytesUs>".
struct Latency {
  int perTransferUs = 0;
  int perEightBytesUs = 0;
  long long TransferUs(int bytes) const {
    return perTransferUs + (long long)perEightBytesUs * ((bytes + 7) / 8);
  }
};
Latency LatencyFromEnvironment();

// The save memory of a fresh cartridge: rows of "BRANNOX SAVE xxxx" text and
// address bytes, easy to recognise in a .sav file.
std::vector<uint8_t> RecognisableSave();

// Names of the faults, as the state file writes them.
const char *FaultName(TransferFault fault);
const char *FaultName(StringFault fault);
bool ParseFault(const std::string &name, TransferFault *fault);
bool ParseFault(const std::string &name, StringFault *fault);

std::u16string Utf16FromUtf8(const std::string &text);
std::string Utf8FromUtf16(const std::u16string &text);

}  // namespace sim
