// The WinUSB way of the Windows build (dumper/win32/winusb_way.cpp) against
// the simulated winusb.dll and setupapi.dll of the system folder (loaded
// instead of Wine's own: see CMakeLists.txt), beside the simulated
// libusb0.dll there. Each
// test process keeps its bus in a state file of its own, which all three
// simulated DLLs serve; BRANNOX_SIM_BINDING says which driver each device
// is bound to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dumper/dumper.h"
#include "save/save.h"
#include "sim/sim_control.h"
#include "sim/sim_state.h"

namespace {

struct Device {
  const char *binding;  // the service Windows bound it to
  const char *product;
  bool openFails;
  unsigned short vendorId = DUMPER_VENDOR_ID, productId = DUMPER_PRODUCT_ID;
};

struct Candidate {
  std::string bus, device;
  DumperStatus status;
  std::string product;
};

void Note(const DumperCandidate &c, void *seen) {
  static_cast<std::vector<Candidate> *>(seen)->push_back({c.bus, c.device, c.status, c.product});
}

class WinUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    state_ = std::string(temp) + "brannox-winusb-test-" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(state_.c_str());  // an earlier run's, of a process with the same id
    // Through the C library, so the simulated DLLs' getenv sees it too.
    _putenv(("BRANNOX_SIM_STATE=" + state_).c_str());
    g_dumper = nullptr;
  }
  void TearDown() override {
    if (g_dumper != nullptr) usb_close(g_dumper);
    g_dumper = nullptr;
    DeleteFileA(state_.c_str());
    _putenv("BRANNOX_SIM_BINDING=");
  }

  // Puts these devices on the bus, each bound as it says.
  void Plug(const std::vector<Device> &devices, const std::vector<sim::DeviceConfig> &configs = {}) {
    sim::Bus bus;
    std::string binding;
    for (size_t i = 0; i < devices.size(); ++i) {
      sim::DeviceConfig config = i < configs.size() ? configs[i] : sim::DeviceConfig();
      if (devices[i].product != nullptr) config.product = sim::Utf16FromUtf8(devices[i].product);
      config.openFails = devices[i].openFails;
      config.vendorId = devices[i].vendorId;
      config.productId = devices[i].productId;
      bus.Add(config);
      binding += (i > 0 ? "," : "") + std::string(devices[i].binding);
    }
    ASSERT_TRUE(sim::SaveState(state_, bus));
    _putenv(("BRANNOX_SIM_BINDING=" + binding).c_str());
  }
  sim::Bus Bus() {
    sim::Bus bus;
    EXPECT_TRUE(sim::LoadState(state_, &bus));
    return bus;
  }
  // Connects g_dumper as the save layer does.
  void Connect() {
    std::vector<Candidate> seen;
    ASSERT_EQ(OpenDumper(&g_dumper, Note, &seen), DUMPER_OK);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_STREQ(UsbWayName(seen[0].bus.c_str()), "WinUSB");
  }

  std::string state_;
};

// Which device a handle talks to: the one whose log gets this read.
int DeviceBehind(usb_dev_handle *handle, const std::string &state) {
  unsigned char byte;
  usb_control_msg(handle, REQ_TYPE_VENDOR_IN, REQ_READ_MEMORY, 0x4321, 0, (char *)&byte, 1, 1000);
  sim::Bus bus;
  if (!sim::LoadState(state, &bus)) return -2;
  for (size_t i = 0; i < bus.size(); ++i)
    for (const sim::Request &r : bus[i].log())
      if (r.isVendor() && r.value == 0x4321) return (int)i;
  return -1;
}

struct DiscoveryCase {
  const char *name;
  std::vector<Device> devices;
  DumperStatus status;
  int taken;                       // the device behind the handle, -1 none
  std::vector<const char *> ways;  // of the candidates reported, in order
  std::vector<DumperStatus> seen;
};

void PrintTo(const DiscoveryCase &c, std::ostream *os) { *os << c.name; }

class Discovery : public WinUsbTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, BothWaysInOrder) {
  const DiscoveryCase &c = GetParam();
  Plug(c.devices);
  usb_dev_handle *handle = nullptr;
  std::vector<Candidate> seen;
  EXPECT_EQ(OpenDumper(&handle, Note, &seen), c.status);
  ASSERT_EQ(seen.size(), c.ways.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_STREQ(UsbWayName(seen[i].bus.c_str()), c.ways[i]) << i;
    EXPECT_EQ(seen[i].status, c.seen[i]) << i;
    if (strcmp(c.ways[i], "WinUSB") == 0) {
      // The device's own path, which carries its ids.
      EXPECT_NE(seen[i].device.find("vid_16c0&pid_05de"), std::string::npos) << seen[i].device;
    }
  }
  if (c.taken < 0) {
    EXPECT_EQ(handle, nullptr);
  } else {
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(DeviceBehind(handle, state_), c.taken);
    usb_close(handle);
  }
  // Every device opened and turned down was closed again; one with other
  // ids was never opened at all.
  sim::Bus bus = Bus();
  for (size_t i = 0; i < bus.size(); ++i) {
    EXPECT_EQ(bus[i].opens(), bus[i].closes()) << i;
    bool dumperIds = c.devices[i].vendorId == DUMPER_VENDOR_ID && c.devices[i].productId == DUMPER_PRODUCT_ID;
    if (!dumperIds) {
      EXPECT_EQ(bus[i].opens(), 0) << i;
    }
  }
}

const DumperStatus OK = DUMPER_OK, NAMES = DUMPER_NOT_FOUND, ACCESS = DUMPER_ACCESS_ERROR;
const Device kLibusb0 = {"libusb0", nullptr, false}, kWinUsb = {"WinUSB", nullptr, false};

// count of device, then the dumper on WinUSB last.
std::vector<Device> DumperAfter(int count, const Device &device) {
  std::vector<Device> devices(count, device);
  devices.push_back(kWinUsb);
  return devices;
}
// A WinUSB device of another kind: another vendor's, or the same vendor's
// other product.
const Device kOtherVendor = {"WinUSB", nullptr, false, 0x045E, DUMPER_PRODUCT_ID},
             kOtherProduct = {"WinUSB", nullptr, false, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID + 1};
std::vector<Device> OthersThenDumper() {
  std::vector<Device> devices = DumperAfter(4, kOtherVendor);
  devices.insert(devices.begin(), 4, kOtherProduct);
  return devices;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Discovery,
    ::testing::Values(
        DiscoveryCase{"OnlyLibusb0", {kLibusb0}, OK, 0, {"libusb-win32"}, {OK}},
        DiscoveryCase{"OnlyWinUsb", {kWinUsb}, OK, 0, {"WinUSB"}, {OK}},
        // The WinUSB device comes first on the bus, but libusb0's are looked at first.
        DiscoveryCase{"BothLibusb0First", {kWinUsb, kLibusb0}, OK, 1, {"libusb-win32"}, {OK}},
        DiscoveryCase{"WinUsbWrongStrings", {{"WinUSB", "kazzo-2", false}}, NAMES, -1, {"WinUSB"}, {NAMES}},
        DiscoveryCase{"WinUsbCannotBeOpened", {{"WinUSB", nullptr, true}}, ACCESS, -1, {"WinUSB"}, {ACCESS}},
        DiscoveryCase{"WinUsbAfterALibusb0Impostor",
                      {{"libusb0", "kazzo-2", false}, kWinUsb},
                      OK,
                      1,
                      {"libusb-win32", "WinUSB"},
                      {NAMES, OK}},
        // Bound to some other driver: neither way may open it.
        DiscoveryCase{"OtherDriverIsNotLookedAt", {{"HidUsb", nullptr, false}}, NAMES, -1, {}, {}},
        DiscoveryCase{"WinUsbWrongStringsThenDumper",
                      {{"WinUSB", "kazzo-2", false}, kWinUsb},
                      OK,
                      1,
                      {"WinUSB", "WinUSB"},
                      {NAMES, OK}},
        // Nine devices on WinUSB, the dumper last: the others are passed
        // over by the ids in their paths, unopened.
        DiscoveryCase{"NinthOfOtherWinUsbDevices", OthersThenDumper(), OK, 8, {"WinUSB"}, {OK}},
        // Eight with the dumper's ids and other names before it: each is
        // looked at, and the ninth taken.
        DiscoveryCase{"NinthWithTheDumpersIds",
                      DumperAfter(8, {"WinUSB", "kazzo-2", false}),
                      OK,
                      8,
                      std::vector<const char *>(9, "WinUSB"),
                      {NAMES, NAMES, NAMES, NAMES, NAMES, NAMES, NAMES, NAMES, OK}}),
    [](const ::testing::TestParamInfo<DiscoveryCase> &info) { return std::string(info.param.name); });

// The three requests through WinUsb_ControlTransfer, each with the control
// pipe's timeout at 4000 ms.
TEST_F(WinUsbTest, SaveTransfersCrossWithTheRequestTimeout) {
  Plug({kWinUsb});
  Connect();
  HMODULE winusb = GetModuleHandleA("winusb.dll");
  ASSERT_NE(winusb, nullptr);
  auto timeout = reinterpret_cast<sim_winusb_control_timeout_fn>(
      reinterpret_cast<void *>(GetProcAddress(winusb, "sim_winusb_control_timeout")));
  ASSERT_NE(timeout, nullptr) << "winusb.dll is not the simulator";

  EXPECT_TRUE(SendStartRequest());
  EXPECT_EQ(timeout(), (unsigned long)TRANSFER_TIMEOUT_MS);
  SaveImage image;
  ASSERT_EQ(ReadSaveImage(image), SAVE_SIZE);
  EXPECT_EQ(std::vector<unsigned char>(image, image + SAVE_SIZE), Bus()[0].Save());

  SaveImage written;
  for (int i = 0; i < SAVE_SIZE; ++i) written[i] = (unsigned char)(i * 7 + 3);
  EXPECT_EQ(WriteCartridgeMemory(SAVE_SIZE, written), SAVE_SIZE);
  EXPECT_EQ(Bus()[0].Save(), std::vector<unsigned char>(written, written + SAVE_SIZE));
  EXPECT_EQ(timeout(), (unsigned long)TRANSFER_TIMEOUT_MS);
  // Each request as the dumper saw it.
  std::vector<sim::Request> log = Bus()[0].VendorLog();
  ASSERT_EQ(log.size(), 1u + SAVE_SIZE / TRANSFER_CHUNK * 2);
  EXPECT_EQ(log[0].requestType, REQ_TYPE_VENDOR_OUT);
  EXPECT_EQ(log[0].request, REQ_START);
  EXPECT_EQ(log[1].requestType, REQ_TYPE_VENDOR_IN);
  EXPECT_EQ(log[1].request, REQ_READ_MEMORY);
  EXPECT_EQ(log[1].value, SAVE_BASE_ADDRESS);
  EXPECT_EQ(log[1].length, TRANSFER_CHUNK);
  const sim::Request &write = log[1 + SAVE_SIZE / TRANSFER_CHUNK];
  EXPECT_EQ(write.request, REQ_WRITE_MEMORY);
  ASSERT_EQ(write.data.size(), (size_t)TRANSFER_CHUNK);
  EXPECT_EQ(write.data[5], (unsigned char)(written[5] ^ WRITE_MASK));

  // The direct string read goes through the same transfer, with its own timeout.
  char text[DESCRIPTOR_TEXT_SIZE];
  unsigned char reply[255];
  EXPECT_GT(usb_control_msg(g_dumper, 0x80, 6, 0x0302, 0x0409, (char *)reply, sizeof reply, DESCRIPTOR_TIMEOUT_MS), 0);
  EXPECT_EQ(timeout(), (unsigned long)DESCRIPTOR_TIMEOUT_MS);
  EXPECT_EQ(DecodeStringDescriptor(reply, 12, text), 5);
  EXPECT_STREQ(text, "kazzo");
}

// The dialog's save layer may connect anew while earlier handles stay open.
TEST_F(WinUsbTest, OpensAsOftenAsAsked) {
  Plug({kWinUsb});
  std::vector<usb_dev_handle *> handles;
  for (int i = 0; i < 12; ++i) {
    usb_dev_handle *handle = nullptr;
    ASSERT_EQ(OpenDumper(&handle), DUMPER_OK) << i;
    handles.push_back(handle);
  }
  for (usb_dev_handle *handle : handles) {
    unsigned char byte;
    EXPECT_EQ(usb_control_msg(handle, REQ_TYPE_VENDOR_IN, REQ_READ_MEMORY, SAVE_BASE_ADDRESS, 0, (char *)&byte, 1,
                              TRANSFER_TIMEOUT_MS),
              1);
    EXPECT_EQ(usb_close(handle), 0);
  }
  sim::Bus bus = Bus();
  EXPECT_EQ(bus[0].opens(), 12);
  EXPECT_EQ(bus[0].closes(), 12);
}

// Without the language list the names come through the direct request.
TEST_F(WinUsbTest, NamesWithoutTheLanguageList) {
  sim::DeviceConfig picky;
  picky.stringFault = sim::StringFault::LANGUAGE_LIST;
  picky.product = sim::Utf16FromUtf8("kazzo\xe4\xb8\xad");
  Plug({kWinUsb}, {picky});
  usb_dev_handle *handle = nullptr;
  ASSERT_EQ(FindDumper(&handle, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, DUMPER_MANUFACTURER_PATTERN, "kazzo?"), DUMPER_OK);
  char text[DESCRIPTOR_TEXT_SIZE];
  EXPECT_EQ(ReadStringAscii(handle, 2, text), 6);
  EXPECT_STREQ(text, "kazzo?");
  usb_close(handle);
}

struct FaultCase {
  const char *name;
  sim::TransferFault fault;
  int result;       // of the read that meets it
  int thereafter;   // of the next read
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class Faults : public WinUsbTest, public ::testing::WithParamInterface<FaultCase> {};

// A timeout is a timeout, a stall a stall, a vanished device "no device".
TEST_P(Faults, ComeBackAsLibusbResults) {
  const FaultCase &c = GetParam();
  sim::DeviceConfig config;
  config.fault = c.fault;
  config.faultAt = 2;
  config.shortCount = 100;
  Plug({kWinUsb}, {config});
  Connect();
  unsigned char chunk[TRANSFER_CHUNK];
  EXPECT_EQ(ReadCartridgeMemory(SAVE_BASE_ADDRESS, chunk, TRANSFER_CHUNK), TRANSFER_CHUNK);
  EXPECT_EQ(ReadCartridgeMemory(SAVE_BASE_ADDRESS, chunk, TRANSFER_CHUNK), c.result);
  EXPECT_EQ(ReadCartridgeMemory(SAVE_BASE_ADDRESS, chunk, TRANSFER_CHUNK), c.thereafter);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Faults,
    ::testing::Values(FaultCase{"Fail", sim::TransferFault::FAIL, -5, TRANSFER_CHUNK},
                      FaultCase{"Stall", sim::TransferFault::STALL, -32, TRANSFER_CHUNK},
                      FaultCase{"Timeout", sim::TransferFault::TIMEOUT, -110, TRANSFER_CHUNK},
                      FaultCase{"Short", sim::TransferFault::SHORT, 100, TRANSFER_CHUNK},
                      FaultCase{"Unplug", sim::TransferFault::UNPLUG, -19, -19},
                      FaultCase{"Corrupt", sim::TransferFault::CORRUPT, TRANSFER_CHUNK, TRANSFER_CHUNK}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

struct ErrorCase {
  const char *name;
  unsigned long code;  // what WinUsb_ControlTransfer left in GetLastError
  int result;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class Errors : public WinUsbTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, BecomeLibusbResults) {
  const ErrorCase &c = GetParam();
  Plug({kWinUsb});
  Connect();
  auto failNext = reinterpret_cast<sim_winusb_fail_next_fn>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("winusb.dll"), "sim_winusb_fail_next")));
  ASSERT_NE(failNext, nullptr) << "winusb.dll is not the simulator";
  failNext(c.code);
  unsigned char byte;
  EXPECT_EQ(ReadCartridgeMemory(SAVE_BASE_ADDRESS, &byte, 1), c.result);
  // Only that one request failed.
  EXPECT_EQ(ReadCartridgeMemory(SAVE_BASE_ADDRESS, &byte, 1), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Errors,
    ::testing::Values(ErrorCase{"SemTimeoutIsATimeout", ERROR_SEM_TIMEOUT, -110},
                      ErrorCase{"GenFailureIsAStall", ERROR_GEN_FAILURE, -32},
                      ErrorCase{"BadCommandIsNoDevice", ERROR_BAD_COMMAND, -19},
                      ErrorCase{"DeviceNotConnectedIsNoDevice", ERROR_DEVICE_NOT_CONNECTED, -19},
                      ErrorCase{"NotEnoughMemory", ERROR_NOT_ENOUGH_MEMORY, -12},
                      ErrorCase{"OutOfMemory", ERROR_OUTOFMEMORY, -12},
                      ErrorCase{"InvalidParameter", ERROR_INVALID_PARAMETER, -22},
                      ErrorCase{"IoDeviceIsAnIoError", ERROR_IO_DEVICE, -5},
                      ErrorCase{"AnyOtherIsAnIoError", ERROR_ACCESS_DENIED, -5}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

}  // namespace
