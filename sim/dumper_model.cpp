/*
 * Plays a USB device in memory: Control takes each request, hands it to Vendor or Standard by the
 * type bits of requestType, logs it with its result, and then spins for the time a real transfer
 * would take if a latency is set. Vendor works on a 64 KiB address space in which only the save
 * range can change, and its running request count decides which requests meet a configured fault.
 * Once a device is unplugged, Control answers for it without reaching either handler. The rest
 * builds the default save content and converts fault names and strings for the configuration.
 */
#include "sim/dumper_model.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "dumper/dumper.h"  // the identity and the write mask the firmware shares

namespace sim {

DeviceConfig::DeviceConfig() : manufacturer(Utf16FromUtf8(SIM_MANUFACTURER)) {}

Device::Device(const DeviceConfig &config) : config_(config), memory_(ADDRESS_SPACE) {
  // Outside the save memory the cartridge is ROM; any pattern that tells
  // addresses apart will do.
  for (int a = 0; a < ADDRESS_SPACE; ++a) memory_[a] = (uint8_t)(a ^ (a >> 8));
  // Has to follow the loop, which fills the save range with the pattern too.
  SetSave(RecognisableSave());
}

// The first 18 bytes are the device descriptor, the other 18 the configuration (9) with its
// interface (9). Standard cuts the array at byte 18, and the configuration states its total length
// as 18, so a descriptor added here must change that figure as well. 16-bit fields go low byte
// first: 0x16C0 becomes C0 16.
std::vector<uint8_t> Device::Descriptors() const {
  const DeviceConfig &c = config_;
  // A low-speed device: USB 1.1, 8-byte endpoint 0, one configuration
  // with one vendor-class interface and no other endpoints.
  return {
      18, 1, 0x10, 0x01, 0xFF, 0, 0, 8,
      (uint8_t)c.vendorId, (uint8_t)(c.vendorId >> 8),
      (uint8_t)c.productId, (uint8_t)(c.productId >> 8),
      0x00, 0x01, c.manufacturerIndex, c.productIndex, 0, 1,
      9, 2, 18, 0, 1, 1, 0, 0x80, 50,
      9, 4, 0, 0, 0, 0xFF, 0, 0, 0,
  };
}

static std::vector<uint8_t> StringDescriptor(const std::u16string &text) {
  // 126 units give a bLength of 2 + 2 * 126 = 254; one more would need 256, which a byte can't
  // hold.
  size_t units = std::min<size_t>(text.size(), 126);  // bLength is one byte
  std::vector<uint8_t> d{(uint8_t)(2 + 2 * units), 3};
  for (size_t k = 0; k < units; ++k) {
    d.push_back((uint8_t)text[k]);
    d.push_back((uint8_t)(text[k] >> 8));
  }
  return d;
}

// Serves descriptor reads only; any other standard request stalls. wIndex is not passed in, so a
// string is the same whatever language the host names.
int Device::Standard(uint8_t requestType, uint8_t request, uint16_t value, uint16_t length,
                     uint8_t *data) {
  if (requestType != 0x80 || request != 6 /* GET_DESCRIPTOR */) return ERR_PIPE;
  int type = value >> 8, index = value & 0xFF;
  std::vector<uint8_t> reply;
  std::vector<uint8_t> all = Descriptors();
  if (type == 1) {
    reply.assign(all.begin(), all.begin() + 18);
  } else if (type == 2 && index == 0) {
    reply.assign(all.begin() + 18, all.end());
  } else if (type == 3) {
    if (config_.stringFault == StringFault::ALL) return ERR_PIPE;
    // Index 0 is taken here before the configured indexes are compared, which is how an index of 0
    // in the configuration means that there is no such string.
    if (index == 0) {
      if (config_.stringFault == StringFault::LANGUAGE_LIST) return ERR_PIPE;
      reply = {4, 3, 0x09, 0x04};  // US English only
    } else if (index == config_.manufacturerIndex) {
      reply = StringDescriptor(config_.manufacturer);
    } else if (index == config_.productIndex) {
      reply = config_.productDescriptor.empty() ? StringDescriptor(config_.product)
                                                : config_.productDescriptor;
    } else {
      return ERR_PIPE;
    }
  } else {
    return ERR_PIPE;
  }
  // The host may ask for more or less than there is: with length 255 "kazzo" returns its 12 bytes,
  // and with length 9 the configuration returns only its header.
  int n = std::min<int>(length, (int)reply.size());
  memcpy(data, reply.data(), n);
  return n;
}

int Device::Vendor(uint8_t requestType, uint8_t request, uint16_t value, uint16_t length,
                   uint8_t *data) {
  // Counted before the hook, the fault and the validity checks, so refused requests use up a
  // number too. The first request is number 1, so a faultAt of 0 never matches.
  ++vendorRequests_;
  if (beforeVendorRequest) beforeVendorRequest(vendorRequests_);
  int n = length;  // bytes that really cross the wire
  int corrupted = -1;  // index of the data byte that goes wrong
  TransferFault fault = TransferFault::NONE;
  if (config_.faultAt == vendorRequests_) fault = config_.fault;
  // The later settings win when two name the same request number: the third over the second, the
  // second over the first.
  if (config_.faultAgainAt != 0 && config_.faultAgainAt == vendorRequests_)
    fault = config_.faultAgain != TransferFault::NONE ? config_.faultAgain : config_.fault;
  if (config_.faultThirdAt != 0 && config_.faultThirdAt == vendorRequests_)
    fault = config_.faultThird != TransferFault::NONE ? config_.faultThird : config_.fault;
  switch (fault) {
    case TransferFault::NONE: break;
    case TransferFault::FAIL: return ERR_IO;
    case TransferFault::STALL: return ERR_PIPE;
    case TransferFault::TIMEOUT: return ERR_TIMEDOUT;
    case TransferFault::UNPLUG: unplugged_ = true; return ERR_NODEV;
    // Clamped to 0..length: for a length of 256, a shortCount of 300 moves 256 bytes and a
    // negative one moves none.
    case TransferFault::SHORT: n = std::max(0, std::min(n, config_.shortCount)); break;
    case TransferFault::CORRUPT: corrupted = length / 2; break;
  }
  if (requestType == 0x40 && request == REQ_START) return length == 0 ? 0 : ERR_PIPE;
  if (length > MAX_DATA) return ERR_PIPE;  // the firmware's buffer is 256 bytes
  if (requestType == 0xC0 && request == REQ_READ_MEMORY) {
    // Addresses wrap at the end of the space: a read of 2 bytes at 0xFFFF returns the bytes at
    // 0xFFFF and 0x0000.
    for (int i = 0; i < n; ++i) data[i] = memory_[(value + i) % ADDRESS_SPACE];
    if (corrupted >= 0 && corrupted < n) data[corrupted] ^= 0xFF;
    return n;
  }
  // Written data arrives XORed with WRITE_MASK, and the same XOR restores it before it is stored;
  // reads are sent unmasked. Bytes outside the save range are dropped but still counted in the
  // result, so the host learns of them only by reading back.
  if (requestType == 0x40 && request == REQ_WRITE_MEMORY) {
    for (int i = 0; i < n; ++i) {
      int a = (value + i) % ADDRESS_SPACE;
      // Only a cartridge with save memory keeps what is written there; the
      // rest of the space is ROM.
      uint8_t stored = data[i] ^ WRITE_MASK ^ (i == corrupted ? 0xFF : 0);
      if (config_.saveWritable && a >= SAVE_START && a < SAVE_START + SAVE_BYTES) memory_[a] = stored;
    }
    return n;
  }
  return ERR_PIPE;
}

int Device::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                    uint16_t length, uint8_t *data) {
  Request entry;
  entry.requestType = requestType;
  entry.request = request;
  entry.value = value;
  entry.index = index;
  entry.length = length;
  bool out = (requestType & 0x80) == 0;
  // Keeps all that was offered for now; a successful but short transfer trims it to the result
  // further down.
  if (out && length > 0) entry.data.assign(data, data + length);

  int result;
  // Tested before Vendor is called, so requests to an absent device are logged but don't advance
  // the vendor count. The request that triggers UNPLUG itself is still counted.
  if (unplugged_)
    result = ERR_NODEV;
  else if ((requestType & 0x60) == 0x40)
    result = Vendor(requestType, request, value, length, data);
  else if ((requestType & 0x60) == 0)
    result = Standard(requestType, request, value, length, data);
  else
    result = ERR_PIPE;

  // OUT: what the device took in (all that was offered when it failed);
  // IN: what it sent back.
  if (out && result >= 0 && result < length) entry.data.resize(result);
  if (!out && result > 0) entry.data.assign(data, data + result);
  entry.result = result;
  log_.push_back(std::move(entry));
  WaitLikeTheWire(result > 0 ? result : 0);
  return result;
}

Latency LatencyFromEnvironment() {
  Latency latency;
  const char *text = std::getenv("BRANNOX_SIM_LATENCY");
  // Text that doesn't parse leaves the zeros in place, which means no delay; a single number sets
  // only the time per transfer.
  if (text != nullptr) sscanf(text, "%d,%d", &latency.perTransferUs, &latency.perEightBytesUs);
  return latency;
}

// Spins rather than sleeps: a sleep's granularity would blur the figure the
// benchmarks compare against.
void Device::WaitLikeTheWire(int bytes) {
  // Read once per process and shared by all devices, so a later change to the environment has no
  // effect.
  static const Latency latency = LatencyFromEnvironment();
  if (latency.perTransferUs == 0 && latency.perEightBytesUs == 0) return;
  // With "100,10", 256 bytes take 100 + 10 * 32 = 420 microseconds; 9 bytes count as two packets.
  auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(latency.TransferUs(bytes));
  while (std::chrono::steady_clock::now() < end) {
  }
}

// A refused open is not counted in opens().
bool Device::Open() {
  if (config_.openFails || unplugged_) return false;
  ++opens_;
  return true;
}

std::vector<uint8_t> Device::Save() const {
  return std::vector<uint8_t>(memory_.begin() + SAVE_START, memory_.begin() + SAVE_START + SAVE_BYTES);
}

// Shorter input leaves the rest of the save memory as it was; bytes beyond SAVE_BYTES are ignored.
void Device::SetSave(const std::vector<uint8_t> &bytes) {
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), SAVE_BYTES), memory_.begin() + SAVE_START);
}

std::vector<Request> Device::VendorLog() const {
  std::vector<Request> vendor;
  for (const Request &r : log_)
    if (r.isVendor()) vendor.push_back(r);
  return vendor;
}

// Each device is allocated separately, so the returned reference stays valid while more are added,
// until Reset.
Device &Bus::Add(const DeviceConfig &config) {
  devices_.push_back(std::make_unique<Device>(config));
  return *devices_.back();
}

std::vector<uint8_t> RecognisableSave() {
  std::vector<uint8_t> save(SAVE_BYTES);
  for (int row = 0; row < SAVE_BYTES / 32; ++row) {
    // 18 characters and the terminating zero, which is not copied. The row at 0x6020 reads
    // "BRANNOX SAVE 6020 " and goes on with the bytes 0x13, 0x14 and so on.
    char text[19];
    snprintf(text, sizeof text, "BRANNOX SAVE %04X ", SAVE_START + row * 32);
    uint8_t *p = &save[row * 32];
    memcpy(p, text, 18);
    for (int i = 18; i < 32; ++i) p[i] = (uint8_t)(row + i);
  }
  return save;
}

// Indexed by the enum's value, in both directions, so the order must match TransferFault; the same
// holds for kStringFaults and StringFault.
static const char *const kTransferFaults[] = {"none",  "fail",   "stall",  "timeout",
                                              "short", "unplug", "corrupt"};
static const char *const kStringFaults[] = {"none", "all", "language-list"};

const char *FaultName(TransferFault fault) { return kTransferFaults[(int)fault]; }
const char *FaultName(StringFault fault) { return kStringFaults[(int)fault]; }

// An unknown name returns false and leaves *fault unchanged.
bool ParseFault(const std::string &name, TransferFault *fault) {
  for (size_t i = 0; i < sizeof kTransferFaults / sizeof *kTransferFaults; ++i)
    if (name == kTransferFaults[i]) return *fault = (TransferFault)i, true;
  return false;
}

bool ParseFault(const std::string &name, StringFault *fault) {
  for (size_t i = 0; i < sizeof kStringFaults / sizeof *kStringFaults; ++i)
    if (name == kStringFaults[i]) return *fault = (StringFault)i, true;
  return false;
}

// Expects well-formed UTF-8: the lead byte alone decides how many bytes follow, and their marker
// bits are masked off unchecked.
std::u16string Utf16FromUtf8(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    char32_t cp;
    int extra;
    if (c < 0x80) cp = c, extra = 0;
    else if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else cp = c & 0x1F, extra = 1;
    ++i;
    for (; extra > 0 && i < text.size(); --extra, ++i) cp = (cp << 6) | (text[i] & 0x3F);
    if (cp >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which becomes D83D
      // DE00.
      cp -= 0x10000;
      out.push_back((char16_t)(0xD800 + (cp >> 10)));
      out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back((char16_t)cp);
    }
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The length test keeps ++i
    // inside the text; a high surrogate in last place is encoded by itself in three bytes.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out += (char)cp;
    } else if (cp < 0x800) {
      out += (char)(0xC0 | (cp >> 6));
      out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += (char)(0xE0 | (cp >> 12));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    } else {
      out += (char)(0xF0 | (cp >> 18));
      out += (char)(0x80 | ((cp >> 12) & 0x3F));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace sim
