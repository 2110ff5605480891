// The simulated dumper's "corrupt" fault: the request is acknowledged in
// full, but one byte of its data is wrong on the cartridge's side of the wire.
#include <vector>

#include "dumper/dumper.h"
#include "sim/sim_state.h"
#include "usb_fixture.h"

namespace {

struct CorruptCase {
  const char *name;
  bool write;  // OUT (memory write), else IN (memory read)
  int address;
  int length;
};

std::ostream &operator<<(std::ostream &os, const CorruptCase &c) { return os << c.name; }

class Corrupt : public ::testing::TestWithParam<CorruptCase> {};

// Exactly the middle byte goes wrong, inverted; the count says all is well.
TEST_P(Corrupt, InvertsTheMiddleByteOfAFullTransfer) {
  const CorruptCase &c = GetParam();
  sim::Device d(WithFault(sim::TransferFault::CORRUPT, 1));
  std::vector<uint8_t> before = d.memory();
  std::vector<uint8_t> data(c.length);
  for (int i = 0; i < c.length; ++i) data[i] = (uint8_t)(0x30 + i);
  std::vector<uint8_t> sent = data;
  for (uint8_t &b : sent) b ^= WRITE_MASK;

  uint8_t request = c.write ? REQ_WRITE_MEMORY : REQ_READ_MEMORY;
  uint8_t *stage = c.write ? sent.data() : data.data();
  ASSERT_EQ(d.Control(c.write ? 0x40 : 0xC0, request, (uint16_t)c.address, 0, (uint16_t)c.length, stage),
            c.length);

  std::vector<uint8_t> expected = before;  // the address space afterwards
  std::vector<uint8_t> got(data);          // what the host holds afterwards
  if (c.write) {
    for (int i = 0; i < c.length; ++i) expected[c.address + i] = (uint8_t)(0x30 + i);
    expected[c.address + c.length / 2] ^= 0xFF;
    // The log keeps what arrived on the wire: the host sent the right bytes.
    EXPECT_EQ(d.log().back().data, sent);
  } else {
    got.assign(before.begin() + c.address, before.begin() + c.address + c.length);
    got[c.length / 2] ^= 0xFF;
    EXPECT_EQ(data, got);
    EXPECT_EQ(d.log().back().data, got);
  }
  EXPECT_EQ(d.memory(), expected);

  // Only the one request: the next one of the same kind is sound.
  std::vector<uint8_t> again(c.length);
  ASSERT_EQ(d.Control(0xC0, REQ_READ_MEMORY, (uint16_t)c.address, 0, (uint16_t)c.length, again.data()),
            c.length);
  EXPECT_EQ(again, std::vector<uint8_t>(expected.begin() + c.address, expected.begin() + c.address + c.length));
}

INSTANTIATE_TEST_SUITE_P(Model, Corrupt, ::testing::Values(
    CorruptCase{"ReadOneByte", false, 0x6000, 1},
    CorruptCase{"ReadChunk", false, 0x6100, 256},
    CorruptCase{"WriteOneByte", true, 0x6000, 1},
    CorruptCase{"WriteChunk", true, 0x7F00, 256},
    CorruptCase{"WriteOddLength", true, 0x6010, 5}),
    [](const ::testing::TestParamInfo<CorruptCase> &info) { return std::string(info.param.name); });

TEST(CorruptModel, RequestWithoutDataIsAnsweredAsUsual) {
  sim::Device d(WithFault(sim::TransferFault::CORRUPT, 1));
  std::vector<uint8_t> before = d.memory();
  EXPECT_EQ(d.Control(0x40, REQ_START, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(d.memory(), before);
}

TEST(CorruptModel, StateFileNamesTheFault) {
  sim::Bus bus;
  bus.Add(WithFault(sim::TransferFault::CORRUPT, 7));
  std::string text = sim::FormatState(bus);
  EXPECT_NE(text.find("\nfault corrupt\n"), std::string::npos);
  sim::Bus back;
  std::string error;
  ASSERT_TRUE(sim::ParseState(text, &back, &error)) << error;
  EXPECT_EQ(back[0].config().fault, sim::TransferFault::CORRUPT);
  EXPECT_EQ(back[0].config().faultAt, 7);
}

}  // namespace
