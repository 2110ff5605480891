// The simulated dumper itself, and its umockdev attachment: the other tests
// only mean something if the model answers like the device contract says.
#include <vector>

#include "dumper/dumper.h"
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
