// The simulated dumper itself, and its umockdev attachment: the other tests
// only mean something if the model answers like the device contract says.
#include <vector>

#include "dumper/dumper.h"
#include "sim/sim_state.h"
#include "usb_fixture.h"

namespace {

int Read(sim::Device &d, int address, std::vector<uint8_t> &out, int n) {
  out.assign(n, 0);
  return d.Control(0xC0, REQ_READ_MEMORY, (uint16_t)address, 0, (uint16_t)n, out.data());
}

int Write(sim::Device &d, int address, std::vector<uint8_t> bytes) {
  for (uint8_t &b : bytes) b ^= WRITE_MASK;
  return d.Control(0x40, REQ_WRITE_MEMORY, (uint16_t)address, 0, (uint16_t)bytes.size(), bytes.data());
}

TEST(Model, StringDescriptorsAreUtf16) {
  sim::DeviceConfig c;
  c.product = u"k\u4e2d";
  sim::Device d(c);
  uint8_t reply[255];
  ASSERT_EQ(d.Control(0x80, 6, 0x0300, 0, 255, reply), 4);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 4), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
  ASSERT_EQ(d.Control(0x80, 6, 0x0302, 0x0409, 255, reply), 6);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 6), (std::vector<uint8_t>{6, 3, 'k', 0, 0x2d, 0x4e}));
  EXPECT_EQ(d.Control(0x80, 6, 0x0303, 0x0409, 255, reply), sim::ERR_PIPE);
  // Truncated to what the host asked for.
  EXPECT_EQ(d.Control(0x80, 6, 0x0301, 0x0409, 2, reply), 2);
}

TEST(Model, WritesLoseTheMaskAndStayInTheSaveMemory) {
  sim::Device d;
  std::vector<uint8_t> got;
  EXPECT_EQ(Write(d, 0x7FFE, {1, 2, 3, 4}), 4);
  ASSERT_EQ(Read(d, 0x7FFE, got, 4), 4);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 2);
  // 0x8000 on is ROM.
  EXPECT_NE(got[2], 3);
  EXPECT_EQ(d.log().back().data, got);
}

TEST(Model, CartridgeWithoutSaveMemoryKeepsItsBytes) {
  sim::DeviceConfig c;
  c.saveWritable = false;
  sim::Device d(c);
  std::vector<uint8_t> before, after;
  Read(d, 0x6000, before, 8);
  EXPECT_EQ(Write(d, 0x6000, {0, 0, 0, 0, 0, 0, 0, 0}), 8);
  Read(d, 0x6000, after, 8);
  EXPECT_EQ(before, after);
}

TEST(Model, FaultCountsVendorRequestsOnly) {
  sim::DeviceConfig c;
  c.fault = sim::TransferFault::SHORT;
  c.faultAt = 2;
  c.shortCount = 3;
  sim::Device d(c);
  uint8_t reply[255];
  std::vector<uint8_t> got;
  d.Control(0x80, 6, 0x0300, 0, 255, reply);
  EXPECT_EQ(Read(d, 0x6000, got, 8), 8);
  d.Control(0x80, 6, 0x0301, 0x0409, 255, reply);
  EXPECT_EQ(Write(d, 0x6000, {9, 9, 9, 9, 9}), 3);
  EXPECT_EQ(d.log().back().data.size(), 3u);
  EXPECT_EQ(Read(d, 0x6000, got, 5), 5);
  EXPECT_EQ(got, (std::vector<uint8_t>{9, 9, 9, got[3], got[4]}));
  EXPECT_NE(got[3], 9);
}

TEST(Model, UnplugFaultEndsEverything) {
  sim::DeviceConfig c;
  c.fault = sim::TransferFault::UNPLUG;
  c.faultAt = 1;
  sim::Device d(c);
  std::vector<uint8_t> got;
  uint8_t reply[255];
  EXPECT_EQ(Read(d, 0x6000, got, 1), sim::ERR_NODEV);
  EXPECT_EQ(d.Control(0x80, 6, 0x0300, 0, 255, reply), sim::ERR_NODEV);
  EXPECT_TRUE(d.unplugged());
  EXPECT_FALSE(d.Open());
}

TEST(Model, OversizedMemoryRequestStalls) {
  sim::Device d;
  std::vector<uint8_t> got;
  EXPECT_EQ(Read(d, 0x6000, got, 257), sim::ERR_PIPE);
}

// The state file keeps everything a driver sets up or reads back.
TEST(StateFile, KeepsTheWholeBus) {
  sim::Bus bus;
  sim::DeviceConfig odd;
  odd.vendorId = 0x1209;
  odd.productId = 0xBEEF;
  odd.manufacturer = u"";
  odd.product = u"k\u4e2d z\u00e9";
  odd.manufacturerIndex = 0;
  odd.productIndex = 7;
  odd.saveWritable = false;
  odd.openFails = true;
  odd.stringFault = sim::StringFault::LANGUAGE_LIST;
  odd.fault = sim::TransferFault::SHORT;
  odd.faultAt = 12;
  odd.shortCount = 100;
  odd.productDescriptor = {4, 2, 'x', 0};
  bus.Add(odd);
  sim::Device &dumper = bus.Add();
  std::vector<uint8_t> got;
  Write(dumper, 0x6010, {1, 2, 3});
  Read(dumper, 0x6000, got, 20);
  uint8_t reply[255];
  dumper.Control(0x80, 6, 0x0305, 0x0409, 255, reply);  // a stall
  dumper.Open();
  dumper.Close();
  dumper.Open();
  dumper.holder() = {4242, 133000000000000123ull, 1};  // a process holds it open

  sim::Bus back;
  std::string error;
  ASSERT_TRUE(sim::ParseState(sim::FormatState(bus), &back, &error)) << error;
  ASSERT_EQ(back.size(), 2u);
  const sim::DeviceConfig &c = back[0].config();
  EXPECT_EQ(c.vendorId, 0x1209);
  EXPECT_EQ(c.productId, 0xBEEF);
  EXPECT_EQ(c.manufacturer, u"");
  EXPECT_EQ(c.product, odd.product);
  EXPECT_EQ(c.manufacturerIndex, 0);
  EXPECT_EQ(c.productIndex, 7);
  EXPECT_FALSE(c.saveWritable);
  EXPECT_TRUE(c.openFails);
  EXPECT_EQ(c.stringFault, sim::StringFault::LANGUAGE_LIST);
  EXPECT_EQ(c.fault, sim::TransferFault::SHORT);
  EXPECT_EQ(c.faultAt, 12);
  EXPECT_EQ(c.shortCount, 100);
  EXPECT_EQ(c.productDescriptor, odd.productDescriptor);

  EXPECT_EQ(back[1].Save(), dumper.Save());
  EXPECT_EQ(back[1].vendorRequests(), 2);
  EXPECT_EQ(back[1].opens(), 2);
  EXPECT_EQ(back[1].closes(), 1);
  EXPECT_EQ(back[1].holder().process, 4242);
  EXPECT_EQ(back[1].holder().started, 133000000000000123ull);
  EXPECT_EQ(back[1].holder().handles, 1);
  EXPECT_EQ(back[0].holder().handles, 0) << "nobody holds the other one";
  ASSERT_EQ(back[1].log().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const sim::Request &a = dumper.log()[i], &b = back[1].log()[i];
    EXPECT_EQ(a.requestType, b.requestType);
    EXPECT_EQ(a.request, b.request);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.result, b.result);
  }
  EXPECT_EQ(back[1].log()[2].result, sim::ERR_PIPE);
  // A restored device goes on counting where it stopped.
  back[1].config().fault = sim::TransferFault::STALL;
  back[1].config().faultAt = 3;
  EXPECT_EQ(Read(back[1], 0x6000, got, 1), sim::ERR_PIPE);
}

TEST(StateFile, MissingKeysKeepTheDefaults) {
  sim::Bus bus;
  ASSERT_TRUE(sim::ParseState("brannox-sim-state 1\r\n# two dumpers\r\ndevice\r\n  save-writable 0\r\n"
                              "device\r\nproduct kazzo 2\r\n",
                              &bus));
  ASSERT_EQ(bus.size(), 2u);
  EXPECT_FALSE(bus[0].config().saveWritable);
  EXPECT_EQ(bus[0].config().product, u"kazzo");
  EXPECT_EQ(bus[0].Save(), sim::RecognisableSave());
  EXPECT_EQ(bus[1].config().product, u"kazzo 2");
  EXPECT_EQ(bus[1].config().manufacturer, sim::DeviceConfig().manufacturer);
  EXPECT_EQ(bus[1].config().vendorId, 0x16C0);
}

TEST(StateFile, RefusesWhatItCannotRead) {
  sim::Bus bus;
  std::string error;
  EXPECT_FALSE(sim::ParseState("device\n", &bus, &error));
  EXPECT_FALSE(sim::ParseState("brannox-sim-state 1\nvendor-id 1234\n", &bus, &error));
  EXPECT_FALSE(sim::ParseState("brannox-sim-state 1\ndevice\nfault sometimes\n", &bus, &error));
  EXPECT_FALSE(sim::ParseState("brannox-sim-state 1\ndevice\nsave 6000 0g\n", &bus, &error));
  EXPECT_FALSE(sim::ParseState("brannox-sim-state 1\ndevice\nsave 8000 00\n", &bus, &error));
  EXPECT_FALSE(sim::ParseState("brannox-sim-state 1\ndevice\ncolour blue\n", &bus, &error));
  EXPECT_EQ(error, "line 3: colour blue");
  EXPECT_EQ(bus.size(), 0u);
}

class Attachment : public UsbTest {};

// libusb keeps the chosen order across later scans too.
TEST_F(Attachment, DevicesAreListedInTheChosenOrder) {
  std::vector<sim::DeviceConfig> devices(5);
  for (size_t i = 0; i < devices.size(); ++i) devices[i].product = u"kazzo" + std::u16string(1, (char16_t)('0' + i));
  ASSERT_NO_FATAL_FAILURE(Plug(devices));
  usb_dev_handle *h = nullptr;
  EXPECT_EQ(FindDumper(&h, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, nullptr, "kazzo3"), DUMPER_OK);
  EXPECT_EQ(bus().ListedDevices(), (std::vector<int>{0, 1, 2, 3, 4}));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(device(i).log().empty(), i > 3) << i;
}

}  // namespace
