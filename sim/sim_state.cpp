/*
 * Turns a simulated bus into line-oriented text and back. FormatState writes the magic line, then
 * for each device a "device" line followed by key and value lines. ParseState splits the text
 * again and passes each pair to a DeviceReader, which fills the device added last and hands over
 * its counters when the next device or the end of the text is reached. LoadState and SaveState put
 * files around these two. An unknown key fails the whole parse, so a key added to FormatState
 * needs its branch in DeviceReader::Read as well.
 */
#include "sim/sim_state.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sim {

static const char kMagic[] = "brannox-sim-state 1";

// High nibble first, so 0x3f becomes "3f"; FromHex reads the same order.
static std::string Hex(const uint8_t *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < n; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// An odd length is refused before *bytes is touched, but a bad digit leaves it partly filled.
// Empty text gives no bytes and true.
static bool FromHex(const std::string &hex, std::vector<uint8_t> *bytes) {
  if (hex.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char two[3] = {hex[i], hex[i + 1], 0};
    char *end;
    unsigned long v = strtoul(two, &end, 16);
    // strtoul stops at the first character that is no hex digit: for "4g" end points at the 'g'.
    if (*end != '\0') return false;
    bytes->push_back((uint8_t)v);
  }
  return true;
}

std::string FormatState(const Bus &bus) {
  std::ostringstream out;
  out << kMagic << "\n";
  // Only short numeric pieces pass through this buffer; names and hex dumps go straight to the
  // stream, as their length varies.
  char line[128];
  for (size_t d = 0; d < bus.size(); ++d) {
    const Device &dev = bus[d];
    const DeviceConfig &c = dev.config();
    out << "device\n";
    snprintf(line, sizeof line, "vendor-id %04x\nproduct-id %04x\n", c.vendorId, c.productId);
    out << line;
    out << "manufacturer-index " << (int)c.manufacturerIndex << "\n";
    out << "product-index " << (int)c.productIndex << "\n";
    out << "manufacturer " << Utf8FromUtf16(c.manufacturer) << "\n";
    out << "product " << Utf8FromUtf16(c.product) << "\n";
    if (!c.productDescriptor.empty())
      out << "product-descriptor " << Hex(c.productDescriptor.data(), c.productDescriptor.size()) << "\n";
    out << "save-writable " << c.saveWritable << "\n";
    out << "open-fails " << c.openFails << "\n";
    out << "string-fault " << FaultName(c.stringFault) << "\n";
    out << "fault " << FaultName(c.fault) << "\n";
    out << "fault-at " << c.faultAt << "\n";
    out << "fault-again-at " << c.faultAgainAt << "\n";
    out << "fault-again " << FaultName(c.faultAgain) << "\n";
    out << "fault-third-at " << c.faultThirdAt << "\n";
    out << "fault-third " << FaultName(c.faultThird) << "\n";
    out << "short-count " << c.shortCount << "\n";
    out << "unplugged " << dev.unplugged() << "\n";
    out << "vendor-requests " << dev.vendorRequests() << "\n";
    out << "opens " << dev.opens() << "\n";
    out << "closes " << dev.closes() << "\n";
    const Device::Holder &h = dev.holder();
    // Without this line the reader leaves the holder as Bus::Add made it.
    if (h.handles > 0) out << "held-by " << h.process << " " << h.started << " " << h.handles << "\n";
    std::vector<uint8_t> save = dev.Save();
    // Each row carries its own address, so the second starts at SAVE_START + 0x20. Hex reads 32
    // bytes every time, which needs SAVE_BYTES to be a multiple of 32.
    for (int row = 0; row < SAVE_BYTES; row += 32) {
      snprintf(line, sizeof line, "save %04x ", SAVE_START + row);
      out << line << Hex(&save[row], 32) << "\n";
    }
    for (const Request &r : dev.log()) {
      snprintf(line, sizeof line, "request %02x %02x %04x %04x %04x %d ", r.requestType, r.request,
               r.value, r.index, r.length, r.result);
      // The "-" keeps the data field present, so a process number after it is not read as data.
      out << line << (r.data.empty() ? "-" : Hex(r.data.data(), r.data.size()));
      if (r.process != 0) out << " " << r.process;
      out << "\n";
    }
  }
  return out.str();
}

namespace {

// One device's lines, read into a model device.
struct DeviceReader {
  Device *dev;
  // Collected here until Finish, so these lines may stand anywhere within their device.
  int vendorRequests = 0, opens = 0, closes = 0;
  bool unplugged = false;

  // The comma expressions assign, then return true. A number that does not parse makes its
  // condition false, matches no later key and ends at the final return false.
  bool Read(const std::string &key, const std::string &value) {
    DeviceConfig &c = dev->config();
    std::istringstream in(value);
    unsigned long hex;
    int n;
    if (key == "vendor-id" && (in >> std::hex >> hex)) return c.vendorId = (uint16_t)hex, true;
    if (key == "product-id" && (in >> std::hex >> hex)) return c.productId = (uint16_t)hex, true;
    if (key == "manufacturer-index" && (in >> n)) return c.manufacturerIndex = (uint8_t)n, true;
    if (key == "product-index" && (in >> n)) return c.productIndex = (uint8_t)n, true;
    // Takes the rest of the line, not one word, so names may contain spaces or be empty.
    if (key == "manufacturer") return c.manufacturer = Utf16FromUtf8(value), true;
    if (key == "product") return c.product = Utf16FromUtf8(value), true;
    if (key == "product-descriptor") return FromHex(value, &c.productDescriptor);
    if (key == "save-writable" && (in >> n)) return c.saveWritable = n != 0, true;
    if (key == "open-fails" && (in >> n)) return c.openFails = n != 0, true;
    if (key == "string-fault") return ParseFault(value, &c.stringFault);
    if (key == "fault") return ParseFault(value, &c.fault);
    if (key == "fault-at" && (in >> n)) return c.faultAt = n, true;
    if (key == "fault-again-at" && (in >> n)) return c.faultAgainAt = n, true;
    if (key == "fault-again") return ParseFault(value, &c.faultAgain);
    if (key == "fault-third-at" && (in >> n)) return c.faultThirdAt = n, true;
    if (key == "fault-third") return ParseFault(value, &c.faultThird);
    if (key == "short-count" && (in >> n)) return c.shortCount = n, true;
    if (key == "unplugged" && (in >> n)) return unplugged = n != 0, true;
    if (key == "vendor-requests") return (bool)(in >> vendorRequests);
    if (key == "opens") return (bool)(in >> opens);
    if (key == "closes") return (bool)(in >> closes);
    if (key == "held-by") {
      Device::Holder &h = dev->holder();
      return (bool)(in >> h.process >> h.started >> h.handles);
    }
    if (key == "save") return ReadSave(in);
    if (key == "request") return ReadRequest(in);
    return false;
  }

  bool ReadSave(std::istringstream &in) {
    unsigned long address;
    std::string hex;
    std::vector<uint8_t> bytes;
    if (!(in >> std::hex >> address >> hex) || !FromHex(hex, &bytes)) return false;
    // The copy below checks nothing, so both ends are tested here. A row ending exactly at
    // SAVE_START + SAVE_BYTES is accepted.
    if (address < SAVE_START || address + bytes.size() > SAVE_START + SAVE_BYTES) return false;
    // memory() is indexed by the full address, not by the offset from SAVE_START.
    std::copy(bytes.begin(), bytes.end(), dev->memory().begin() + address);
    return true;
  }

  bool ReadRequest(std::istringstream &in) {
    unsigned type, request, value, index, length;
    Request r;
    std::string data;
    // The result is written in decimal and may be negative; without std::dec a "10" would be read
    // as 16.
    if (!(in >> std::hex >> type >> request >> value >> index >> length >> std::dec >> r.result >> data))
      return false;
    r.requestType = (uint8_t)type;
    r.request = (uint8_t)request;
    r.value = (uint16_t)value;
    r.index = (uint16_t)index;
    r.length = (uint16_t)length;
    if (data != "-" && !FromHex(data, &r.data)) return false;
    if (!(in >> r.process)) r.process = 0;  // optional
    dev->log().push_back(std::move(r));
    return true;
  }

  void Finish() { dev->Restore(vendorRequests, opens, closes, unplugged); }
};

}  // namespace

// The bus is emptied at the start and again after a bad line, so a failure leaves no half-read
// devices behind.
bool ParseState(const std::string &text, Bus *bus, std::string *error) {
  std::string ignored;
  // With a scratch string in place, the assignments below need no null test.
  if (error == nullptr) error = &ignored;
  std::istringstream in(text);
  std::string line;
  bus->Reset();
  if (!std::getline(in, line) || line.rfind(kMagic, 0) != 0) {
    *error = "not a simulator state file";
    return false;
  }
  DeviceReader reader{nullptr};
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    // getline removes only the '\n'; a '\r' left from a CRLF file would become part of a name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // "held-by 12 34 1" splits into key "held-by" and value "12 34 1".
    size_t space = line.find(' ', start);
    std::string key = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "device") {
      // Must come before the assignment below, which overwrites the counters collected for the
      // previous device.
      if (reader.dev) reader.Finish();
      reader = DeviceReader{&bus->Add()};
      continue;
    }
    if (reader.dev == nullptr || !reader.Read(key, value)) {
      *error = "line " + std::to_string(number) + ": " + line;
      bus->Reset();
      return false;
    }
  }
  // No "device" line follows the last device, so it is finished here.
  if (reader.dev) reader.Finish();
  return true;
}

// A file that cannot be opened leaves *bus as it was, while a parse error empties it.
bool LoadState(const std::string &path, Bus *bus, std::string *error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParseState(text.str(), bus, error);
}

bool SaveState(const std::string &path, const Bus &bus) {
  // A reader in another process sees the old file or the new one, never
  // half of it.
  std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << FormatState(bus);
    // Brings out write errors before the rename, so an incomplete file does not replace the old
    // one.
    if (!file.flush()) return false;
  }
  // On Windows a reader that has the old file open (a test driver looking at
  // the log) keeps it from being replaced for that moment: try again.
  std::error_code ec;
  // 500 attempts 10 ms apart give up after about 5 seconds, leaving the old file in place.
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace sim
