// The save-memory steps over the real libusb: connection, storage test and
// whole-image read, and what each one sends to the dumper.
#include <string.h>

#include <algorithm>
#include <vector>

#include "dumper/dumper.h"
#include "save/save.h"
#include "usb_fixture.h"

namespace {

class SaveMemory : public UsbTest {
 protected:
  // Plugged and connected through EnsureConnected: the start request is
  // vendor request 1, the step under test begins with request 2.
  void Connect(const sim::DeviceConfig &config = Dumper()) {
    ASSERT_NO_FATAL_FAILURE(Plug({config}));
    ASSERT_TRUE(EnsureConnected());
  }
  // Vendor requests after the start request.
  std::vector<sim::Request> Sent() {
    std::vector<sim::Request> sent = device(0).VendorLog();
    if (!sent.empty() && sent[0].request == REQ_START) sent.erase(sent.begin());
    return sent;
  }
  SaveImage image_;
  TestByte test_;
};

TEST_F(SaveMemory, ConnectsOnFirstUseAndStartsOnce) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  int scans = bus().Scans(0);
  EXPECT_EQ(g_dumper, nullptr);
  ASSERT_TRUE(EnsureConnected());
  ASSERT_NE(g_dumper, nullptr);
  EXPECT_GT(bus().Scans(0), scans);
  usb_dev_handle *first = g_dumper;
  scans = bus().Scans(0);

  ASSERT_TRUE(EnsureConnected());
  EXPECT_EQ(g_dumper, first);
  EXPECT_EQ(bus().Scans(0), scans);  // no second search
  std::vector<sim::Request> sent = device(0).VendorLog();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].requestType, 0x40);
  EXPECT_EQ(sent[0].request, REQ_START);
}

// A command gives the dumper up at its end; the next one searches, opens
// and starts it again, as the first did.
TEST_F(SaveMemory, ReleasedDumperIsClosedAndFoundAgain) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  ASSERT_TRUE(EnsureConnected());
  EXPECT_EQ(bus().OpenHandles(0), 1);
  ReleaseDumper();
  EXPECT_EQ(g_dumper, nullptr);
  EXPECT_EQ(bus().OpenHandles(0), 0) << "the device is closed";
  ReleaseDumper();  // nothing open: nothing to do
  EXPECT_EQ(g_dumper, nullptr);

  int scans = bus().Scans(0);
  ASSERT_TRUE(EnsureConnected());
  EXPECT_GT(bus().Scans(0), scans);
  std::vector<sim::Request> sent = device(0).VendorLog();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].request, REQ_START);
}

TEST_F(SaveMemory, RefusedStartRequestStillConnects) {
  ASSERT_NO_FATAL_FAILURE(Plug({WithFault(sim::TransferFault::STALL, 1)}));
  EXPECT_TRUE(EnsureConnected());
  EXPECT_NE(g_dumper, nullptr);
}

// A failed connection leaves nothing behind, so the next command searches again.
TEST_F(SaveMemory, FailedConnectionIsTriedAgain) {
  sim::DeviceConfig locked;
  locked.openFails = true;
  ASSERT_NO_FATAL_FAILURE(Plug({locked}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(EnsureConnected());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not find USB device \"kazzo\" with vid=0x16c0 pid=0x5de\n");
  EXPECT_EQ(g_dumper, nullptr);
  EXPECT_TRUE(device(0).VendorLog().empty());

  device(0).config().openFails = false;
  int scans = bus().Scans(0);
  ASSERT_TRUE(EnsureConnected());
  EXPECT_GT(bus().Scans(0), scans);
  EXPECT_EQ(device(0).VendorLog().size(), 1u);
}

class StorageTest : public SaveMemory, public ::testing::WithParamInterface<int> {};

// The byte goes to v+1 (0xFF wraps to 0x00) and back to v.
TEST_P(StorageTest, ChangesTheByteAndPutsItBack) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<uint8_t> save = sim::RecognisableSave();
  save[0] = (uint8_t)GetParam();
  device(0).SetSave(save);
  EXPECT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_WRITABLE);
  EXPECT_EQ(device(0).Save(), save);
  uint8_t changed = (uint8_t)(GetParam() + 1);
  EXPECT_EQ(test_.before, GetParam());
  EXPECT_EQ(test_.written, changed);
  EXPECT_FALSE(test_.inDoubt);

  // Read the save's first 256 bytes twice, change, read back, restore,
  // read the restore back.
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 6u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].value, 0x6000);
    EXPECT_EQ(sent[i].length, i < 2 ? 256 : 1) << i;
  }
  EXPECT_EQ(std::vector<uint8_t>(test_.first, test_.first + 256), std::vector<uint8_t>(save.begin(), save.begin() + 256));
  EXPECT_EQ(sent[0].request, REQ_READ_MEMORY);
  EXPECT_EQ(sent[1].request, REQ_READ_MEMORY);
  EXPECT_EQ(sent[2].request, REQ_WRITE_MEMORY);
  EXPECT_EQ(sent[2].data, std::vector<uint8_t>{(uint8_t)(changed ^ WRITE_MASK)});
  EXPECT_EQ(sent[3].request, REQ_READ_MEMORY);
  EXPECT_EQ(sent[3].data, std::vector<uint8_t>{changed});
  EXPECT_EQ(sent[4].request, REQ_WRITE_MEMORY);
  EXPECT_EQ(sent[4].data, std::vector<uint8_t>{(uint8_t)(GetParam() ^ WRITE_MASK)});
  EXPECT_EQ(sent[5].request, REQ_READ_MEMORY);
  EXPECT_EQ(sent[5].data, std::vector<uint8_t>{(uint8_t)GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Bytes, StorageTest, ::testing::Values(0xFF, 0x00, 0x42, WRITE_MASK));

TEST_F(SaveMemory, CartridgeWithoutSaveMemoryFailsTheTest) {
  sim::DeviceConfig rom;
  rom.saveWritable = false;
  ASSERT_NO_FATAL_FAILURE(Connect(rom));
  std::vector<uint8_t> before = device(0).Save();
  EXPECT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_NOT_WRITABLE);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[4].request, REQ_WRITE_MEMORY) << "the old byte goes back all the same";
  EXPECT_EQ(sent[4].data, std::vector<uint8_t>{(uint8_t)(before[0] ^ WRITE_MASK)});
  EXPECT_EQ(device(0).Save(), before);
}

// A change that landed, read back garbled into the old value (0x7F + 1 read
// inverted is 0x7F): it looks like no save memory, and the save must still
// be as it was.
TEST_F(SaveMemory, ReadBackGarbledIntoTheOldByteStillRestores) {
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(sim::TransferFault::CORRUPT, 1 + 4)));
  std::vector<uint8_t> save = device(0).Save();
  save[0] = 0x7F;
  device(0).SetSave(save);
  EXPECT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_NOT_WRITABLE);
  EXPECT_FALSE(test_.inDoubt);
  EXPECT_EQ(device(0).Save(), save);
}

struct StepFault {
  int step;  // 1 read, 2 second read, 3 write, 4 read back, 5 restore
  sim::TransferFault fault;
};

std::ostream &operator<<(std::ostream &os, const StepFault &f) {
  return os << "step " << f.step << ' ' << sim::FaultName(f.fault);
}

class StorageTestFault : public SaveMemory, public ::testing::WithParamInterface<StepFault> {};

// Whichever of the five transfers fails, comes short or comes garbled,
// nothing is known about the cartridge. Once the test byte may have been
// changed, it is put back before the test gives up: the save is left as it was.
TEST_P(StorageTestFault, IsALinkErrorAndRestoresTheByte) {
  const StepFault &f = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(f.fault, 1 + f.step, 0)));
  std::vector<uint8_t> before = device(0).Save();
  EXPECT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_LINK_ERROR);
  EXPECT_EQ(device(0).Save(), before);
  EXPECT_FALSE(test_.inDoubt) << "the restore was taken";
  std::vector<sim::Request> sent = Sent();
  if (f.step <= 2) {
    EXPECT_LE(sent.size(), 2u);
    for (const sim::Request &r : sent)
      EXPECT_EQ(r.request, REQ_READ_MEMORY) << "nothing is written before the byte read the same twice";
    return;
  }
  ASSERT_GT(sent.size(), (size_t)f.step);
  EXPECT_EQ(sent.back().request, REQ_READ_MEMORY) << "the restore is read back";
  EXPECT_EQ(sent.back().data, std::vector<uint8_t>{before[0]});
  auto lastWrite = std::find_if(sent.rbegin(), sent.rend(),
                                [](const sim::Request &r) { return r.request == REQ_WRITE_MEMORY; });
  ASSERT_NE(lastWrite, sent.rend());
  EXPECT_EQ(lastWrite->value, SAVE_BASE_ADDRESS);
  EXPECT_EQ(lastWrite->data, std::vector<uint8_t>{(uint8_t)(before[0] ^ WRITE_MASK)});
}

INSTANTIATE_TEST_SUITE_P(Steps, StorageTestFault, ::testing::Values(
    StepFault{1, sim::TransferFault::STALL}, StepFault{1, sim::TransferFault::SHORT},
    StepFault{1, sim::TransferFault::CORRUPT}, StepFault{2, sim::TransferFault::CORRUPT},
    StepFault{2, sim::TransferFault::TIMEOUT}, StepFault{3, sim::TransferFault::TIMEOUT},
    StepFault{3, sim::TransferFault::SHORT}, StepFault{4, sim::TransferFault::FAIL},
    StepFault{4, sim::TransferFault::SHORT}, StepFault{5, sim::TransferFault::STALL},
    StepFault{5, sim::TransferFault::SHORT}, StepFault{6, sim::TransferFault::STALL},
    StepFault{6, sim::TransferFault::TIMEOUT}));

// The dumper goes away after the change may have been stored: no restore
// can be taken, and the test says which byte may have changed, and to what.
TEST_F(SaveMemory, UnpluggedAfterTheChangeLeavesTheByteInDoubt) {
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(sim::TransferFault::UNPLUG, 1 + 4)));
  std::vector<uint8_t> before = device(0).Save();
  EXPECT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_LINK_ERROR);
  EXPECT_TRUE(test_.inDoubt);
  EXPECT_EQ(test_.before, before[0]);
  EXPECT_EQ(test_.written, (uint8_t)(before[0] + 1));
  EXPECT_EQ(device(0).Save()[0], test_.written) << "what the test says may have happened did";
}

// A restoring write that arrives garbled: the test reads it back and writes
// the byte once more, with no later step to remember it.
TEST_F(SaveMemory, GarbledRestoreIsPutRightByTheTest) {
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(sim::TransferFault::CORRUPT, 1 + 5)));
  std::vector<uint8_t> before = device(0).Save();
  EXPECT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_WRITABLE);
  EXPECT_EQ(device(0).Save(), before);
  EXPECT_FALSE(test_.changed);
  EXPECT_FALSE(test_.inDoubt);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[5].data, std::vector<uint8_t>{(uint8_t)(before[0] ^ 0xFF)}) << "the garbled restore, read back";
  EXPECT_EQ(sent[6].request, REQ_WRITE_MEMORY);
  EXPECT_EQ(sent[7].request, REQ_READ_MEMORY);
  EXPECT_EQ(sent[7].data, std::vector<uint8_t>{before[0]});
}

// The restore and its repair both fail (refused, stalled, cut short or
// garbled): the test tries a third time while the dumper answers. Then the
// byte reads back right; or the dumper is gone, and the byte is in doubt,
// with nothing sent after; or it fails once more, and the test says what
// the byte reads.
enum AfterTwo { ANSWERS_AGAIN, GONE, FAILS_AGAIN };

struct TwoRestoresCase {
  sim::TransferFault fault;
  AfterTwo after;
};

std::ostream &operator<<(std::ostream &os, const TwoRestoresCase &c) {
  static const char *const after[] = {"then answers again", "then gone", "then fails again"};
  return os << sim::FaultName(c.fault) << ' ' << after[c.after];
}

class TwoRestoresFail : public SaveMemory, public ::testing::WithParamInterface<TwoRestoresCase> {};

TEST_P(TwoRestoresFail, TriesAgainWhileTheDumperAnswers) {
  const TwoRestoresCase &c = GetParam();
  // Start request, two reads, the change and its read-back: the restore is
  // request 6, each try a write and its read-back.
  sim::DeviceConfig config = WithFault(c.fault, 6);
  config.faultAgainAt = 8;
  if (c.after != ANSWERS_AGAIN) {
    config.faultThirdAt = 10;
    config.faultThird = c.after == GONE ? sim::TransferFault::UNPLUG : c.fault;
  }
  ASSERT_NO_FATAL_FAILURE(Connect(config));
  std::vector<uint8_t> before = device(0).Save();
  // Garbled writes that end right leave no request in doubt.
  bool right = c.fault == sim::TransferFault::CORRUPT && c.after == ANSWERS_AGAIN;
  EXPECT_EQ(TestSaveMemory(&test_), right ? SAVE_MEMORY_WRITABLE : SAVE_MEMORY_LINK_ERROR);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 10u) << "three tries, no more";
  for (size_t i = 4; i < sent.size(); i += 2) {
    EXPECT_EQ(sent[i].request, REQ_WRITE_MEMORY) << i;
    EXPECT_EQ(sent[i + 1].request, REQ_READ_MEMORY) << i;
  }
  std::vector<uint8_t> now = device(0).Save();
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + 1, now.end()), std::vector<uint8_t>(before.begin() + 1, before.end()))
      << "only the test's byte may differ";
  switch (c.after) {
    case ANSWERS_AGAIN:
      EXPECT_EQ(now, before);
      EXPECT_FALSE(test_.changed);
      EXPECT_FALSE(test_.inDoubt);
      break;
    case GONE:
      EXPECT_TRUE(test_.inDoubt);
      EXPECT_FALSE(test_.changed);
      break;
    case FAILS_AGAIN:
      EXPECT_TRUE(test_.changed);
      EXPECT_FALSE(test_.inDoubt);
      EXPECT_NE(now[0], before[0]);
      EXPECT_EQ(test_.nowReads, now[0]) << "what the test says is what the cartridge holds";
      break;
  }
  EXPECT_EQ(test_.before, before[0]);
}

INSTANTIATE_TEST_SUITE_P(Faults, TwoRestoresFail, ::testing::Values(
    TwoRestoresCase{sim::TransferFault::STALL, ANSWERS_AGAIN}, TwoRestoresCase{sim::TransferFault::STALL, GONE},
    TwoRestoresCase{sim::TransferFault::STALL, FAILS_AGAIN}, TwoRestoresCase{sim::TransferFault::FAIL, ANSWERS_AGAIN},
    TwoRestoresCase{sim::TransferFault::FAIL, GONE}, TwoRestoresCase{sim::TransferFault::FAIL, FAILS_AGAIN},
    TwoRestoresCase{sim::TransferFault::SHORT, ANSWERS_AGAIN}, TwoRestoresCase{sim::TransferFault::SHORT, GONE},
    TwoRestoresCase{sim::TransferFault::SHORT, FAILS_AGAIN},
    TwoRestoresCase{sim::TransferFault::CORRUPT, ANSWERS_AGAIN},
    TwoRestoresCase{sim::TransferFault::CORRUPT, FAILS_AGAIN}));

// The dumper goes away at the restore: one try, and nothing more is sent.
TEST_F(SaveMemory, GoneAtTheRestoreEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(sim::TransferFault::UNPLUG, 6)));
  EXPECT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_LINK_ERROR);
  EXPECT_TRUE(test_.inDoubt);
  EXPECT_EQ(Sent().size(), 6u) << "the restore and its read-back, both unanswered";
}

// A byte that two agreed reads show changed (it takes two faults to get
// there): the check writes it once more and believes only what reads back.
TEST_F(SaveMemory, ChangedTestByteIsPutRight) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<uint8_t> before = device(0).Save();
  ASSERT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_WRITABLE);
  std::vector<uint8_t> changed = before;
  changed[0] ^= 0xFF;
  device(0).SetSave(changed);
  SaveImage again;
  ASSERT_EQ(ReadSaveTwice(image_, again), SAVE_READS_AGREE);
  unsigned char nowReads = 0;
  EXPECT_EQ(CheckTestByte(image_, test_, &nowReads), TEST_BYTE_REPAIRED);
  EXPECT_EQ(nowReads, before[0]);
  EXPECT_EQ(std::vector<uint8_t>(image_, image_ + SAVE_SIZE), before);
  EXPECT_EQ(device(0).Save(), before);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 6u + 64 + 2);
  EXPECT_EQ(sent[70].request, REQ_WRITE_MEMORY);
  EXPECT_EQ(sent[71].request, REQ_READ_MEMORY);
  EXPECT_EQ(CheckTestByte(image_, test_, &nowReads), TEST_BYTE_AS_BEFORE);
  EXPECT_EQ(Sent().size(), 6u + 64 + 2) << "nothing sent when the byte is right";
}

// The repair's own write is refused at every try: the byte stays changed,
// and says what it reads.
TEST_F(SaveMemory, FailedRepairReportsTheByte) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<uint8_t> before = device(0).Save();
  ASSERT_EQ(TestSaveMemory(&test_), SAVE_MEMORY_WRITABLE);
  std::vector<uint8_t> changed = before;
  changed[0] ^= 0xFF;
  device(0).SetSave(changed);
  SaveImage again;
  ASSERT_EQ(ReadSaveTwice(image_, again), SAVE_READS_AGREE);
  device(0).config().fault = sim::TransferFault::STALL;
  device(0).config().faultAt = 1 + 6 + 64 + 1;  // every try's write
  device(0).config().faultAgainAt = 1 + 6 + 64 + 3;
  device(0).config().faultThirdAt = 1 + 6 + 64 + 5;
  unsigned char nowReads = 0;
  EXPECT_EQ(CheckTestByte(image_, test_, &nowReads), TEST_BYTE_CHANGED);
  EXPECT_EQ(Sent().size(), 6u + 64 + 6) << "three tries";
  EXPECT_EQ(nowReads, (uint8_t)(before[0] ^ 0xFF));
  EXPECT_EQ(image_[0], nowReads) << "the image says what the cartridge holds";
}

// Two whole reads that differ, or one cut short, never pass for a save.
struct TwiceCase {
  sim::TransferFault fault;
  int at;  // request after the start request
  SaveReadTwice outcome;
};

std::ostream &operator<<(std::ostream &os, const TwiceCase &c) {
  return os << sim::FaultName(c.fault) << " at " << c.at;
}

class ReadTwice : public SaveMemory, public ::testing::WithParamInterface<TwiceCase> {};

TEST_P(ReadTwice, AgreesOnlyOnTwoEqualWholeReads) {
  const TwiceCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(c.fault, 1 + c.at)));
  SaveImage again;
  EXPECT_EQ(ReadSaveTwice(image_, again), c.outcome);
  if (c.outcome == SAVE_READS_AGREE) {
    EXPECT_EQ(std::vector<uint8_t>(image_, image_ + SAVE_SIZE), device(0).Save());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadTwice, ::testing::Values(
    TwiceCase{sim::TransferFault::NONE, 0, SAVE_READS_AGREE},
    TwiceCase{sim::TransferFault::CORRUPT, 3, SAVE_READS_DIFFER},
    TwiceCase{sim::TransferFault::CORRUPT, 64, SAVE_READS_DIFFER},
    TwiceCase{sim::TransferFault::STALL, 40, SAVE_READ_CUT}));

TEST_F(SaveMemory, ReadsTheWholeImage) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  memset(image_, 0, sizeof image_);
  EXPECT_EQ(ReadSaveImage(image_), SAVE_SIZE);
  std::vector<uint8_t> save = device(0).Save();
  EXPECT_EQ(std::vector<uint8_t>(image_, image_ + SAVE_SIZE), save);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 32u);
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(sent[k].requestType, 0xC0);
    EXPECT_EQ(sent[k].request, REQ_READ_MEMORY);
    EXPECT_EQ(sent[k].value, 0x6000 + 256 * k);
    EXPECT_EQ(sent[k].length, 256);
  }
}

struct ReadFault {
  int request;  // which of the 32 reads
  sim::TransferFault fault;
  int shortCount;
};

std::ostream &operator<<(std::ostream &os, const ReadFault &f) {
  return os << "read " << f.request << ' ' << sim::FaultName(f.fault) << ' ' << f.shortCount;
}

class ImageReadFault : public SaveMemory, public ::testing::WithParamInterface<ReadFault> {};

// Reading stops at the first read that does not bring 256 bytes; the whole
// chunks before it are in the image and counted.
TEST_P(ImageReadFault, StopsAndCountsTheChunksReceived) {
  const ReadFault &f = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(WithFault(f.fault, 1 + f.request, f.shortCount)));
  memset(image_, 0, sizeof image_);
  int whole = (f.request - 1) * 256;
  EXPECT_EQ(ReadSaveImage(image_), whole);
  EXPECT_EQ(Sent().size(), (size_t)f.request);
  std::vector<uint8_t> save = device(0).Save();
  EXPECT_EQ(0, memcmp(image_, save.data(), whole));
}

INSTANTIATE_TEST_SUITE_P(Reads, ImageReadFault, ::testing::Values(
    ReadFault{1, sim::TransferFault::STALL, 0}, ReadFault{2, sim::TransferFault::SHORT, 255},
    ReadFault{17, sim::TransferFault::TIMEOUT, 0}, ReadFault{32, sim::TransferFault::SHORT, 1},
    ReadFault{32, sim::TransferFault::FAIL, 0}, ReadFault{5, sim::TransferFault::UNPLUG, 0}));

}  // namespace
