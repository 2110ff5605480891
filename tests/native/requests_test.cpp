// The three vendor requests as they arrive at the dumper.
#include <string.h>

#include <vector>

#include "dumper/dumper.h"
#include "save/save.h"
#include "usb_fixture.h"

namespace {

// The request functions under test take no handle: they work on g_dumper, so each test calls
// Connect before the first of them.
class Requests : public UsbTest {
 protected:
  // The dumper opened straight into g_dumper, no start request sent.
  void Connect(const sim::DeviceConfig &config = Dumper()) {
    // A fatal assertion only returns from the function it stands in. The wrapper makes a failed
    // Plug end Connect too, and the tests wrap Connect in the same way, so none goes on without a
    // dumper.
    ASSERT_NO_FATAL_FAILURE(Plug({config}));
    ASSERT_EQ(FindDumper(&g_dumper, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, nullptr, nullptr), DUMPER_OK);
  }
  std::vector<sim::Request> Sent() { return device(0).VendorLog(); }
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  // The i >> 8 term makes neighbouring 256-byte blocks differ: byte 0 is 3, byte 256 is 4. With i
  // * 7 alone the bytes would repeat every 256, and a chunk taken from the wrong offset would look
  // right.
  for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)(i * 7 + (i >> 8) + 3);
  return bytes;
}

TEST_F(Requests, StartRequest) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_TRUE(SendStartRequest());
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // In USB terms 0x40 is a vendor request to the device with data, if any, going out; the memory
  // read below uses 0xC0, the same with data coming in.
  EXPECT_EQ(sent[0].requestType, 0x40);
  EXPECT_EQ(sent[0].request, 1);
  EXPECT_EQ(sent[0].value, 0);
  EXPECT_EQ(sent[0].index, 0);
  EXPECT_EQ(sent[0].length, 0);
}

TEST_F(Requests, RefusedStartRequestIsFalse) {
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(sim::TransferFault::STALL, 1)));
  EXPECT_FALSE(SendStartRequest());
}

TEST_F(Requests, MemoryRead) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<uint8_t> save = Pattern(sim::SAVE_BYTES);
  device(0).SetSave(save);
  unsigned char buffer[256];
  // The save is mapped from 0x6000, so address 0x6100 is save[0x100], and 0x7FFF is save[0x1FFF],
  // the last of its 8192 bytes.
  EXPECT_EQ(ReadCartridgeMemory(0x6100, buffer, 256), 256);
  EXPECT_EQ(0, memcmp(buffer, &save[0x100], 256));
  EXPECT_EQ(ReadCartridgeMemory(0x7FFF, buffer, 1), 1);
  EXPECT_EQ(buffer[0], save[0x1FFF]);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].requestType, 0xC0);
  EXPECT_EQ(sent[0].request, 3);
  EXPECT_EQ(sent[0].value, 0x6100);
  EXPECT_EQ(sent[0].index, 0);
  EXPECT_EQ(sent[0].length, 256);
  EXPECT_EQ(sent[1].value, 0x7FFF);
  EXPECT_EQ(sent[1].length, 1);
}

TEST_F(Requests, MemoryReadPassesErrorsAndShortCountsUp) {
  // Of this fault only the short count of 17 is used as given here: kind and position are
  // overwritten below before any request is sent.
  sim::DeviceConfig c = WithFault(sim::TransferFault::SHORT, 2, 17);
  ASSERT_NO_FATAL_FAILURE(Connect(c));
  unsigned char buffer[256];
  device(0).config().fault = sim::TransferFault::TIMEOUT;
  device(0).config().faultAt = 1;
  EXPECT_EQ(ReadCartridgeMemory(0x6000, buffer, 256), sim::ERR_TIMEDOUT);
  device(0).config().fault = sim::TransferFault::SHORT;
  // The device keeps counting requests across the change of fault. The read that timed out was
  // number 1, so this one is number 2.
  device(0).config().faultAt = 2;
  EXPECT_EQ(ReadCartridgeMemory(0x6000, buffer, 256), 17);
}

struct WriteCase {
  int length;
  std::vector<int> chunks;  // length of each request, from 0x6000 on
};

std::ostream &operator<<(std::ostream &os, const WriteCase &c) {
  return os << c.length << " bytes in " << c.chunks.size() << " requests";
}

class Write : public Requests, public ::testing::WithParamInterface<WriteCase> {};

// Every chunk carries the next bytes masked, at the next address; the
// caller's bytes stay as they were and the dumper stores them unmasked.
TEST_P(Write, IsChunkedAndMasked) {
  const WriteCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<uint8_t> data = Pattern(c.length), copy = data;
  EXPECT_EQ(WriteCartridgeMemory(c.length, data.data()), c.length);
  EXPECT_EQ(data, copy);

  std::vector<sim::Request> sent = Sent();
  // Fatal, because the loop indexes c.chunks by the number of requests sent.
  ASSERT_EQ(sent.size(), c.chunks.size());
  int offset = 0;
  for (size_t k = 0; k < sent.size(); ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    EXPECT_EQ(sent[k].requestType, 0x40);
    EXPECT_EQ(sent[k].request, 5);
    EXPECT_EQ(sent[k].value, 0x6000 + offset);
    EXPECT_EQ(sent[k].index, 0);
    ASSERT_EQ(sent[k].length, c.chunks[k]);
    // The length in the request and the bytes that came with it are separate values. Both must fit
    // before the loop below indexes the data.
    ASSERT_EQ(sent[k].data.size(), (size_t)c.chunks[k]);
    for (int i = 0; i < c.chunks[k]; ++i) ASSERT_EQ(sent[k].data[i], data[offset + i] ^ WRITE_MASK) << i;
    offset += c.chunks[k];
  }
  std::vector<uint8_t> save = device(0).Save();
  // Compares only the first c.length bytes of the save; what lies behind them is not checked.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), save.begin()));
}

// One full chunk must not be followed by an empty one, 300 leaves a rest of 44, and 8192 fills 32
// chunks, the last at 0x6000 + 31 * 256 = 0x7F00.
INSTANTIATE_TEST_SUITE_P(Lengths, Write, ::testing::Values(
    WriteCase{1, {1}},
    WriteCase{256, {256}},
    WriteCase{300, {256, 44}},
    WriteCase{8192, std::vector<int>(32, 256)}));

TEST_F(Requests, WriteOfNothingSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  unsigned char byte = 1;
  EXPECT_EQ(WriteCartridgeMemory(0, &byte), 0);
  // The return value of 0 is also what a write to an unplugged dumper gives, so the empty log is
  // what shows that nothing was tried.
  EXPECT_TRUE(Sent().empty());
}

struct RefusalCase {
  sim::TransferFault fault;
  int shortCount;
};

std::ostream &operator<<(std::ostream &os, const RefusalCase &c) {
  return os << sim::FaultName(c.fault) << ' ' << c.shortCount;
}

class RefusedChunk : public Requests, public ::testing::WithParamInterface<RefusalCase> {};

// The third chunk does not get through in full: two chunks count, and
// nothing follows it.
TEST_P(RefusedChunk, EndsTheWrite) {
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(GetParam().fault, 3, GetParam().shortCount)));
  std::vector<uint8_t> data = Pattern(sim::SAVE_BYTES);
  // The result counts whole chunks only: 2 * 256 = 512, even when 255 bytes of the third were
  // reported as transferred.
  EXPECT_EQ(WriteCartridgeMemory(sim::SAVE_BYTES, data.data()), 512);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].value, 0x6200);
  // The result depends on the fault, an error code or a short count, so the test asks only that it
  // is not a full chunk.
  EXPECT_NE(sent[2].result, 256);
}

// A short count of 255 misses a full chunk by one byte, and a count of 0 is a failure that arrives
// without an error code.
INSTANTIATE_TEST_SUITE_P(Faults, RefusedChunk, ::testing::Values(
    RefusalCase{sim::TransferFault::STALL, 0},
    RefusalCase{sim::TransferFault::FAIL, 0},
    RefusalCase{sim::TransferFault::TIMEOUT, 0},
    RefusalCase{sim::TransferFault::SHORT, 255},
    RefusalCase{sim::TransferFault::SHORT, 0},
    RefusalCase{sim::TransferFault::UNPLUG, 0}));

TEST_F(Requests, UnpluggedDumperAnswersNoDevice) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Unplugged after Connect, so g_dumper was opened on a device that is now gone. The read hands
  // the error code up, while the write reports 0 bytes and the start request false.
  bus().Unplug(0);
  unsigned char byte;
  EXPECT_EQ(ReadCartridgeMemory(0x6000, &byte, 1), sim::ERR_NODEV);
  EXPECT_EQ(WriteCartridgeMemory(1, &byte), 0);
  EXPECT_FALSE(SendStartRequest());
}

}  // namespace
