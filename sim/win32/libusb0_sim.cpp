// libusb0.dll for the Windows tests and the demo: the libusb-win32 functions
// Brannox binds to, answered by simulated dumpers, plus the sim_ control
// functions of sim/sim_control.h. Exports are listed in libusb0_sim.def.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dumper/win32/libusb0.h"
#include "sim/dumper_model.h"
#include "sim/sim_control.h"
#include "sim/sim_state.h"
#include "sim/win32/sim_host.h"

// Holds the model index, not a pointer, so each request looks the device up anew. Made by usb_open
// and freed by usb_close.
struct usb_dev_handle {
  size_t device;
};

namespace {

enum { ERR_INVALID = -22, ERR_FAULT = -14, ERR_TOO_BIG = -27 };

// The C API's fault numbers are the model's, cast across in FromC.
static_assert((int)sim::TransferFault::CORRUPT == SIM_FAULT_CORRUPT, "fault numbers");

// The libusb0.dll side of the bus (sim_host.h): its one usb_bus and the
// devices bound to libusb0 as it listed them.
struct Simulator {
  // Set by the first usb_find_busses. Until then usb_find_devices lists nothing and usb_get_busses
  // returns null.
  bool busesFound = false;
  struct usb_bus usbBus = {};
  std::vector<std::unique_ptr<struct usb_device>> devices;  // by model index, never freed
  // Called by DeviceControl ahead of each request it passes on; null means no call.
  sim_request_observer observer = nullptr;
  void *observerContext = nullptr;
  // Bound once, when the simulator is made, so it relies on HostBus() returning the same object
  // each time.
  sim::Bus &bus = sim::HostBus();
};

// The simulator, its bus brought up to date with the state file if there is one.
Simulator &Sim() {
  static Simulator s;
  // The static's initialiser runs only on the first call; this call is what refreshes the bus on
  // later ones.
  sim::HostBus();
  return s;
}

using Change = sim::HostChange;
// Called after an alteration, while the caller's Change is still alive. That object is declared
// before Sim(), so it spans the reading, the alteration and this call.
void Changed(Simulator &) { sim::HostChanged(); }

// Null for a negative or too large index, which the sim_ functions turn into -1, 0 or no action.
sim::Device *Find(Simulator &s, int device) {
  return device >= 0 && (size_t)device < s.bus.size() ? &s.bus[device] : nullptr;
}

// The common path of usb_control_msg, usb_get_string_simple and sim_host_control, so the size
// checks and the observer apply to them alike.
int DeviceControl(size_t device, int requestType, int request, int value, int index, char *bytes, int size) {
  // The length is passed on as 16 bits; 65536 would turn into 0 in the cast below.
  if (size < 0 || size > 0xFFFF) return ERR_INVALID;
  if (size > 0 && bytes == nullptr) return ERR_FAULT;
  Simulator &s = Sim();
  if (s.observer) s.observer(s.observerContext);
  return sim::HostControl(device, (uint8_t)requestType, (uint8_t)request, (uint16_t)value, (uint16_t)index,
                          (uint16_t)size, (uint8_t *)bytes);
}

int Control(usb_dev_handle *handle, int requestType, int request, int value, int index,
            char *bytes, int size) {
  if (handle == nullptr) return ERR_INVALID;
  return DeviceControl(handle->device, requestType, request, value, index, bytes, size);
}

// Null names become empty strings. The fault casts need the C and the model enums to keep the same
// numbers. Fields not assigned here, such as productDescriptor, keep the DeviceConfig default.
sim::DeviceConfig FromC(const sim_device_config &c) {
  sim::DeviceConfig config;
  config.vendorId = c.vendor_id;
  config.productId = c.product_id;
  config.manufacturer = sim::Utf16FromUtf8(c.manufacturer ? c.manufacturer : "");
  config.product = sim::Utf16FromUtf8(c.product ? c.product : "");
  config.manufacturerIndex = c.manufacturer_index;
  config.productIndex = c.product_index;
  config.saveWritable = c.save_writable != 0;
  config.openFails = c.open_fails != 0;
  config.stringFault = (sim::StringFault)c.string_fault;
  config.fault = (sim::TransferFault)c.fault;
  config.faultAt = c.fault_at;
  config.shortCount = c.short_count;
  config.faultAgainAt = c.fault_again_at;
  config.faultAgain = (sim::TransferFault)c.fault_again;
  config.faultThirdAt = c.fault_third_at;
  config.faultThird = (sim::TransferFault)c.fault_third;
  return config;
}

}  // namespace

extern "C" {

void usb_init(void) { Sim(); }

int usb_find_busses(void) {
  Simulator &s = Sim();
  // Counts changes, as libusb does: 1 on the first call, 0 afterwards.
  int changes = s.busesFound ? 0 : 1;
  if (!s.busesFound) {
    s.busesFound = true;
    strcpy(s.usbBus.dirname, "bus-0");
  }
  return changes;
}

// Lists the devices that are still plugged in and bound to libusb0, in bus order.
int usb_find_devices(void) {
  Simulator &s = Sim();
  if (!s.busesFound) return 0;
  int listed = 0;
  struct usb_device *previous = nullptr;
  // The list is linked afresh on each scan, so devices unplugged since the last one drop out.
  s.usbBus.devices = nullptr;
  for (size_t i = 0; i < s.bus.size(); ++i) {
    // A skipped device still uses up its index, so the names and numbers of those after it do not
    // shift.
    if (s.bus[i].unplugged() || !sim::BoundTo(i, "libusb0")) continue;
    if (s.devices.size() <= i) s.devices.resize(i + 1);
    // Made once and reused by later scans, so pointers a program kept from an earlier list remain
    // valid and usb_open still recognises them.
    if (!s.devices[i]) s.devices[i] = std::make_unique<struct usb_device>();
    struct usb_device *d = s.devices[i].get();
    const sim::DeviceConfig &c = s.bus[i].config();
    memset(d, 0, sizeof *d);
    // Device 0 with vendor 0x1234 and product 0x0005 is named \\.\libusb0-0001--0x1234-0x0005.
    snprintf(d->filename, sizeof d->filename, "\\\\.\\libusb0-%04u--0x%04x-0x%04x", (unsigned)i + 1,
             c.vendorId, c.productId);
    d->bus = &s.usbBus;
    std::vector<uint8_t> descriptors = s.bus[i].Descriptors();
    // Relies on Descriptors() starting with the device descriptor and being at least this long.
    memcpy(&d->descriptor, descriptors.data(), sizeof d->descriptor);
    d->devnum = (unsigned char)(i + 1);
    d->prev = previous;
    if (previous) previous->next = d;
    else s.usbBus.devices = d;
    previous = d;
    ++listed;
  }
  return listed;
}

struct usb_bus *usb_get_busses(void) {
  Simulator &s = Sim();
  return s.busesFound ? &s.usbBus : nullptr;
}

usb_dev_handle *usb_open(struct usb_device *dev) {
  Change change;
  Simulator &s = Sim();
  // Entries stay in s.devices after sim_reset, so it can be longer than the bus; both limits are
  // needed before s.bus[i] is used.
  for (size_t i = 0; i < s.devices.size() && i < s.bus.size(); ++i) {
    if (s.devices[i].get() != dev) continue;
    // Refused while another program has it open (sim_host.cpp): null, as
    // libusb-win32's usb_open says it.
    if (!sim::HostOpen(s.bus[i])) return nullptr;
    Changed(s);
    // The caller owns the handle until usb_close deletes it.
    return new usb_dev_handle{i};
  }
  return nullptr;
}

int usb_close(usb_dev_handle *handle) {
  if (handle == nullptr) return ERR_INVALID;
  Change change;
  Simulator &s = Sim();
  // The device may be gone after sim_reset; the handle is freed and 0 returned all the same.
  if (sim::Device *device = Find(s, (int)handle->device)) sim::HostClose(*device);
  Changed(s);
  delete handle;
  return 0;
}

int usb_control_msg(usb_dev_handle *dev, int requesttype, int request, int value, int index,
                    char *bytes, int size, int /*timeout: the simulator answers at once*/) {
  return Control(dev, requesttype, request, value, index, bytes, size);
}

// As libusb does it: the first language of the list, then the string in it,
// each unit reduced to its low byte or '?'.
int usb_get_string_simple(usb_dev_handle *dev, int index, char *buf, size_t buflen) {
  if (buf == nullptr || buflen == 0) return ERR_INVALID;
  // One byte more than is requested: for reply[0] = 255 the last k is 254, and reply[k + 1] is
  // reply[255].
  unsigned char reply[256] = {0};
  // A standard GET_DESCRIPTOR request for string 0, which holds the list of language ids.
  int result = Control(dev, 0x80, 6, 0x0300, 0, (char *)reply, 255);
  if (result < 0) return result;
  // Two header bytes and one two-byte language id are the least that can be used.
  if (result < 4) return sim::ERR_IO;
  // Little-endian: the bytes 09 04 give 0x0409.
  int language = reply[2] | (reply[3] << 8);
  result = Control(dev, 0x80, 6, 0x0300 | (index & 0xFF), language, (char *)reply, 255);
  if (result < 0) return result;
  if (reply[1] != 3) return sim::ERR_IO;
  // The descriptor claims more bytes than arrived, for example 10 when the result is 8.
  if (reply[0] > result) return ERR_TOO_BIG;
  size_t length = 0;
  for (int k = 2; k < reply[0]; k += 2) {  // reply[k + 1] is inside: reply[0] <= 255
    // Keeps one place for the terminator, so a buflen of 1 yields an empty string.
    if (length >= buflen - 1) break;
    // The bytes 41 00 give 'A'; AB 30 has a high byte other than 0 and gives '?'.
    buf[length++] = reply[k + 1] == 0 ? (char)reply[k] : '?';
  }
  buf[length] = '\0';
  return (int)length;
}

void sim_default_config(struct sim_device_config *config) {
  // Static because config->manufacturer points into it after this function has returned.
  static const std::string manufacturer = sim::Utf8FromUtf16(sim::DeviceConfig().manufacturer);
  sim::DeviceConfig d;
  *config = sim_device_config{};
  config->vendor_id = d.vendorId;
  config->product_id = d.productId;
  config->manufacturer = manufacturer.c_str();
  config->product = "kazzo";
  config->manufacturer_index = d.manufacturerIndex;
  config->product_index = d.productIndex;
  config->save_writable = 1;
}

void sim_reset(void) {
  Change change;
  Simulator &s = Sim();
  // The usb_device structs are kept, so pointers from earlier scans do not dangle.
  s.bus.Reset();
  Changed(s);
}

int sim_add_device(const struct sim_device_config *config) {
  Change change;
  Simulator &s = Sim();
  s.bus.Add(FromC(*config));
  Changed(s);
  // Devices are appended, so the new one's index is the last.
  return (int)s.bus.size() - 1;
}

int sim_set_config(int device, const struct sim_device_config *config) {
  Change change;
  Simulator &s = Sim();
  sim::Device *d = Find(s, device);
  if (d == nullptr) return -1;
  // Replaces the whole configuration, including fields the C struct does not carry, which go back
  // to their defaults.
  d->config() = FromC(*config);
  Changed(s);
  return 0;
}

int sim_device_count(void) { return (int)Sim().bus.size(); }

int sim_set_save(int device, const unsigned char *bytes, int size) {
  Change change;
  Simulator &s = Sim();
  sim::Device *d = Find(s, device);
  if (d == nullptr || size < 0) return -1;
  // Extra bytes are dropped, and the return value tells how many were taken.
  if (size > sim::SAVE_BYTES) size = sim::SAVE_BYTES;
  d->SetSave(std::vector<uint8_t>(bytes, bytes + size));
  Changed(s);
  return size;
}

int sim_get_save(int device, unsigned char *bytes, int size) {
  sim::Device *d = Find(Sim(), device);
  if (d == nullptr || size < 0) return -1;
  if (size > sim::SAVE_BYTES) size = sim::SAVE_BYTES;
  std::vector<uint8_t> save = d->Save();
  memcpy(bytes, save.data(), size);
  return size;
}

int sim_log_size(int device) {
  sim::Device *d = Find(Sim(), device);
  // -1 marks an unknown device, as distinct from 0 for an empty log.
  return d ? (int)d->log().size() : -1;
}

int sim_get_request(int device, int i, struct sim_request *request) {
  sim::Device *d = Find(Sim(), device);
  if (d == nullptr || i < 0 || (size_t)i >= d->log().size()) return -1;
  const sim::Request &r = d->log()[i];
  *request = sim_request{};
  request->request_type = r.requestType;
  request->request = r.request;
  request->value = r.value;
  request->index = r.index;
  request->length = r.length;
  request->result = r.result;
  // Data longer than the fixed array is cut and data_size gives the copied part; length still
  // holds the value logged.
  request->data_size = (int)std::min<size_t>(r.data.size(), sizeof request->data);
  memcpy(request->data, r.data.data(), request->data_size);
  return 0;
}

void sim_clear_log(int device) {
  Change change;
  Simulator &s = Sim();
  if (sim::Device *d = Find(s, device)) {
    d->log().clear();
    Changed(s);
  }
}

int sim_vendor_requests(int device) {
  sim::Device *d = Find(Sim(), device);
  return d ? d->vendorRequests() : -1;
}

int sim_opens(int device) {
  sim::Device *d = Find(Sim(), device);
  return d ? d->opens() : -1;
}

int sim_closes(int device) {
  sim::Device *d = Find(Sim(), device);
  return d ? d->closes() : -1;
}

int sim_unplug(int device) {
  Change change;
  Simulator &s = Sim();
  sim::Device *d = Find(s, device);
  if (d == nullptr) return -1;
  // The device stays on the bus, so other indexes do not change; usb_find_devices merely skips it.
  d->Unplug();
  Changed(s);
  return 0;
}

// The bus of this DLL for the simulated winusb.dll in the same process, so
// that both serve one bus also without a state file.
int sim_host_device(int device, unsigned short *vendorId, unsigned short *productId, int *unplugged) {
  // On -1 the three outputs are left unwritten.
  sim::Device *d = Find(Sim(), device);
  if (d == nullptr) return -1;
  *vendorId = d->config().vendorId;
  *productId = d->config().productId;
  *unplugged = d->unplugged();
  return 0;
}

// 1 opened, 0 refused, -1 refused as another process has it open.
int sim_host_open(int device) {
  Change change;
  Simulator &s = Sim();
  sim::Device *d = Find(s, device);
  // Asked before HostOpen, whose plain false could not tell this refusal from the others.
  if (d != nullptr && sim::HeldElsewhere(*d)) return -1;
  if (d == nullptr || !sim::HostOpen(*d)) return 0;
  Changed(s);
  return 1;
}

void sim_host_close(int device) {
  Change change;
  Simulator &s = Sim();
  if (sim::Device *d = Find(s, device)) sim::HostClose(*d);
  Changed(s);
}

int sim_host_control(int device, int requestType, int request, int value, int index, unsigned char *data,
                     int size) {
  return DeviceControl((size_t)device, requestType, request, value, index, (char *)data, size);
}

void sim_observe_requests(sim_request_observer observer, void *context) {
  Simulator &s = Sim();
  // There is one observer: a new call replaces the previous one, and null ends the calls. The
  // context is handed back to it as given.
  s.observer = observer;
  s.observerContext = context;
}

}  // extern "C"
