// The write and backup commands end to end: what the user sees, what is left
// in the file and in the cartridge, and what crossed the USB.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>

#include "command_fixture.h"
#include "dumper/dumper.h"
#include "save/save.h"
#include "ui/save_commands.h"

namespace {

using winkit::BoxInfo;

// Vendor requests of a first command: the start request, then the storage
// test's two reads, write, read, restoring write and its read-back, then the two whole
// reads (a write's of the save it keeps), then a write's 32 chunks.
enum {
  kStart = 1,
  kTestRead = 2,
  kTestConfirm = 3,
  kTestWrite = 4,
  kTestReadBack = 5,
  kTestRestore = 6,
  kTestRestoreRead = 7,
  kFirstImage = 8,
  kFirstChunk = kFirstImage + 64,
};

std::vector<unsigned char> Masked(const unsigned char *data, int n) {
  std::vector<unsigned char> wire(data, data + n);
  for (unsigned char &b : wire) b ^= WRITE_MASK;
  return wire;
}

std::vector<unsigned char> DataOf(const sim_request &r) {
  return std::vector<unsigned char>(r.data, r.data + r.data_size);
}

// ---- write: every way the command stops before the cartridge is written ----

struct StopCase {
  const char *name;
  bool dumper;                           // a dumper on the bus
  void (*config)(sim_device_config *);   // its faults
  enum { kGoodFile, kEmptyPath, kFile8191, kFile8193, kNoFile, kNoFolder, kHeldFile } file;
  std::vector<int> answers;
  std::function<std::vector<ExpectedBox>(const std::string &path)> boxes;
  int vendorRequests;  // what the dumper received, start request included
};

// Test names carry the case name, not its bytes.
void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class WriteStops : public SaveCommand, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WriteStops, LeavesTheCartridgeAsItWas) {
  const StopCase &c = GetParam();
  if (c.dumper) AddDumper(c.config);
  std::vector<unsigned char> before = c.dumper ? sim_->Save(0) : std::vector<unsigned char>();

  std::string path = Path("game.sav");
  if (c.file == StopCase::kGoodFile || c.file == StopCase::kHeldFile) WriteBytes(path, FileImage());
  if (c.file == StopCase::kFile8191) WriteBytes(path, std::vector<unsigned char>(8191, 0x11));
  if (c.file == StopCase::kFile8193) WriteBytes(path, std::vector<unsigned char>(8193, 0x11));
  if (c.file == StopCase::kEmptyPath) path = "";
  if (c.file == StopCase::kNoFolder) path = Path("missing\\game.sav");
  HANDLE holder = INVALID_HANDLE_VALUE;  // someone else has the file open, sharing nothing
  if (c.file == StopCase::kHeldFile)
    holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);

  std::vector<BoxInfo> seen = Run(WriteSave, path, c.answers);
  if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

  ExpectBoxes(seen, c.boxes(path));
  EXPECT_TRUE(Kept().empty()) << "nothing kept before the file passed its checks";
  if (!c.dumper) return;
  EXPECT_EQ(sim_->Save(0), before);
  std::vector<sim_request> vendor = sim_->VendorLog(0);
  EXPECT_EQ((int)vendor.size(), c.vendorRequests);
  // Past the start request, nothing but the storage test's requests: its two
  // reads of the save's first 256 bytes, then one-byte ones.
  for (size_t i = 1; i < vendor.size(); ++i) EXPECT_EQ(vendor[i].length, i <= 2 ? 256 : 1) << "request " << i;
}

void IgnoresWrites(sim_device_config *c) { c->save_writable = 0; }
void TestReadStalls(sim_device_config *c) {
  c->fault = SIM_FAULT_STALL;
  c->fault_at = kTestRead;
}
void TestReadShort(sim_device_config *c) {
  c->fault = SIM_FAULT_SHORT;
  c->fault_at = kTestReadBack;
  c->short_count = 0;
}

std::vector<ExpectedBox> AskThen(const ExpectedBox &last) { return {FirstQuestion(), last}; }
std::vector<ExpectedBox> AskTwiceThen(const ExpectedBox &last) {
  return {FirstQuestion(), SecondQuestion(), last};
}

INSTANTIATE_TEST_SUITE_P(
    SaveCommand, WriteStops,
    ::testing::Values(
        StopCase{"NoDumper", false, nullptr, StopCase::kGoodFile, {IDOK},
                 [](const std::string &) { return AskThen(Message(kMsgNoDumper)); }, 0},
        StopCase{"EmptyPath", true, nullptr, StopCase::kEmptyPath, {IDOK},
                 [](const std::string &) { return AskThen(Message(kMsgNoWriteFile)); }, 1},
        StopCase{"CartridgeIgnoresWrites", true, IgnoresWrites, StopCase::kGoodFile, {IDOK},
                 [](const std::string &) { return AskThen(Message(kMsgNoSaveMemory)); }, 7},
        StopCase{"NoAtSecondQuestion", true, nullptr, StopCase::kGoodFile, {IDOK, IDNO},
                 [](const std::string &) {
                   return std::vector<ExpectedBox>{FirstQuestion(), SecondQuestion()};
                 },
                 7},
        StopCase{"FileOf8191Bytes", true, nullptr, StopCase::kFile8191, {IDOK, IDYES},
                 [](const std::string &) { return AskTwiceThen(Message(kMsgWrongSize)); }, 7},
        StopCase{"FileOf8193Bytes", true, nullptr, StopCase::kFile8193, {IDOK, IDYES},
                 [](const std::string &) { return AskTwiceThen(Message(kMsgWrongSize)); }, 7},
        StopCase{"FileDoesNotExist", true, nullptr, StopCase::kNoFile, {IDOK, IDYES},
                 [](const std::string &p) { return AskTwiceThen(FileError("没有找到 " + p + "。")); }, 7},
        StopCase{"FolderDoesNotExist", true, nullptr, StopCase::kNoFolder, {IDOK, IDYES},
                 [](const std::string &p) { return AskTwiceThen(FileError(p + " 包含错误的路径。")); },
                 7},
        StopCase{"FileHeldOpenElsewhere", true, nullptr, StopCase::kHeldFile, {IDOK, IDYES},
                 [](const std::string &p) {
                   return AskTwiceThen(FileError("访问 " + p + " 时遇到共享冲突。"));
                 },
                 7},
        StopCase{"StorageTestReadStalls", true, TestReadStalls, StopCase::kGoodFile, {IDOK},
                 [](const std::string &) { return AskThen(Message(kMsgNoDumper)); }, 2},
        StopCase{"StorageTestReadBackComesShort", true, TestReadShort, StopCase::kGoodFile, {IDOK},
                 [](const std::string &) { return AskThen(Message(kMsgNoDumper)); }, 7}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST_F(SaveCommand, WriteCancelledAtTheFirstQuestionTouchesNothing) {
  AddDumper();
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  std::vector<unsigned char> before = sim_->Save(0);

  ExpectBoxes(Run(WriteSave, path, {IDCANCEL}), {FirstQuestion()});
  EXPECT_TRUE(sim_->Log(0).empty()) << "no USB traffic at all";
  EXPECT_EQ(sim_->opens(0), 0);
  EXPECT_EQ(g_dumper, nullptr);
  EXPECT_EQ(sim_->Save(0), before);
}

// The cartridge's save is read twice and kept in %LOCALAPPDATA%\Brannox\history
// (made when missing) before the first write request; then the write and
// its read-back.
TEST_F(SaveCommand, WriteKeepsTheCartridgesSaveThenStoresTheFile) {
  AddDumper();
  std::vector<unsigned char> before = sim_->Save(0);
  std::string path = Path("game.sav");
  std::vector<unsigned char> image = FileImage();
  WriteBytes(path, image);

  {
    std::vector<BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
    ExpectBoxes(seen, AskTwiceThen(WriteDone()));
  }
  EXPECT_EQ(sim_->Save(0), image);
  std::vector<unsigned char> file;
  ASSERT_TRUE(ReadBytes(path, &file));
  EXPECT_EQ(file, image) << "the save file is only read";
  EXPECT_EQ(Kept().size(), 2u) << "the kept save and history.txt, nothing else";
  std::vector<std::string> kept = KeptSaves();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].size(), strlen("20261215-104500-before-write.sav")) << kept[0];
  EXPECT_EQ(kept[0].substr(15), "-before-write.sav");
  EXPECT_EQ(KeptBytes(kept[0]), before);
  std::vector<unsigned char> index = KeptBytes("history.txt");
  EXPECT_EQ(std::string(index.begin(), index.end()), kept[0] + "\t" + path + "\n");

  std::vector<sim_request> vendor = sim_->VendorLog(0);
  ASSERT_EQ(vendor.size(), 7u + 64 + 32 + 32);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(vendor[kFirstImage - 1 + k].request, REQ_READ_MEMORY) << "keeping " << k;
    EXPECT_EQ(vendor[kFirstImage - 1 + k].value, 0x6000 + 256 * (k % 32));
  }
  for (int k = 0; k < 32; ++k) {
    const sim_request &w = vendor[kFirstChunk - 1 + k];
    EXPECT_EQ(w.request, REQ_WRITE_MEMORY);
    EXPECT_EQ(w.value, 0x6000 + 256 * k);
    EXPECT_EQ(DataOf(w), Masked(&image[256 * k], 256)) << "chunk " << k;
    const sim_request &r = vendor[kFirstChunk - 1 + 32 + k];
    EXPECT_EQ(r.request, REQ_READ_MEMORY) << "read back " << k;
    EXPECT_EQ(r.value, 0x6000 + 256 * k);
  }
}

// Writes in one second never replace a kept save: the names of this second
// and the next few are taken already, and all of them stay as they were.
TEST_F(SaveCommand, WritesInOneSecondKeepEverySave) {
  AddDumper();
  std::vector<unsigned char> before = sim_->Save(0);
  ASSERT_TRUE(CreateDirectoryA((appData_ + "\\Brannox").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(History().c_str(), nullptr));
  std::vector<std::string> taken;
  time_t now = time(nullptr);
  for (int second = 0; second < 5; ++second) {
    time_t t = now + second;
    char name[64];
    strftime(name, sizeof name, "%Y%m%d-%H%M%S-before-write.sav", localtime(&t));
    taken.push_back(name);
    WriteBytes(History() + "\\" + name, std::vector<unsigned char>(8192, (unsigned char)second));
  }
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  {
    std::vector<BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
    ExpectBoxes(seen, AskTwiceThen(WriteDone()));
  }

  EXPECT_EQ(Kept().size(), taken.size() + 2) << "one more save, and history.txt";
  std::vector<std::string> kept = KeptSaves();
  for (int second = 0; second < 5; ++second)
    EXPECT_EQ(KeptBytes(taken[second]), std::vector<unsigned char>(8192, (unsigned char)second)) << taken[second];
  std::string added;
  for (const std::string &name : kept)
    if (name.find("_2.sav") != std::string::npos) added = name;
  ASSERT_FALSE(added.empty()) << "named with _2 beside the taken name";
  EXPECT_EQ(KeptBytes(added), before);
}

// The save cannot be kept: the stop message, and nothing is written to the
// cartridge; no half entry is left.
struct KeepStop {
  const char *name;
  void (*spoil)(const std::string &appData);  // the LOCALAPPDATA folder
  void (*config)(sim_device_config *);
  const char *message;
  bool stopIcon;
};

void PrintTo(const KeepStop &c, std::ostream *os) { *os << c.name; }

class WriteKeepStops : public SaveCommand, public ::testing::WithParamInterface<KeepStop> {};

TEST_P(WriteKeepStops, WriteNothing) {
  const KeepStop &c = GetParam();
  AddDumper(c.config);
  std::vector<unsigned char> before = sim_->Save(0);
  if (c.spoil) c.spoil(appData_);
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());

  std::vector<BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
  SetEnvironmentVariableA("LOCALAPPDATA", appData_.c_str());
  ExpectedBox last = c.stopIcon ? FileError(c.message) : Message(c.message);
  if (c.spoil != nullptr) {
    // A folder that cannot take the save is found before a question or a request.
    ExpectBoxes(seen, {last});
    EXPECT_TRUE(sim_->Log(0).empty());
  } else {
    ExpectBoxes(seen, AskTwiceThen(last));
  }
  EXPECT_EQ(sim_->Save(0), before);
  for (const sim_request &r : sim_->VendorLog(0))
    EXPECT_FALSE(r.request == REQ_WRITE_MEMORY && r.length > 1) << "a chunk was written";
  for (const std::string &name : Kept()) EXPECT_EQ(name, "history.txt") << "a kept save of a failed keep";
}

void KeepReadStalls(sim_device_config *c) {
  c->fault = SIM_FAULT_STALL;
  c->fault_at = kFirstImage + 5;
}
void KeepReadsDiffer(sim_device_config *c) {
  c->fault = SIM_FAULT_CORRUPT;
  c->fault_at = kFirstImage + 40;
}
void FileWhereTheFolderBelongs(const std::string &appData) {
  HANDLE file = CreateFileA((appData + "\\Brannox").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(file);
}
void AppDataOnMissingDrive(const std::string &) { SetEnvironmentVariableA("LOCALAPPDATA", "Q:\\nowhere"); }

INSTANTIATE_TEST_SUITE_P(
    SaveCommand, WriteKeepStops,
    ::testing::Values(KeepStop{"KeepReadStalls", nullptr, KeepReadStalls, kMsgReadFailed, false},
                      KeepStop{"KeepReadsDiffer", nullptr, KeepReadsDiffer, kMsgReadFailed, false},
                      KeepStop{"FileWhereTheFolderBelongs", FileWhereTheFolderBelongs, nullptr, kMsgHistoryFailed, true},
                      KeepStop{"AppDataOnAMissingDrive", AppDataOnMissingDrive, nullptr, kMsgHistoryFailed, true}),
    [](const ::testing::TestParamInfo<KeepStop> &info) { return std::string(info.param.name); });

// A write that does not fully arrive, or does not read back the same, is
// never reported as done.
struct WriteFault {
  const char *name;
  int fault;
  int at;
  int shortCount;
  int bytesStored;  // of the file's image, from 0x6000 on
};

// Test names carry the case name, not its bytes.
void PrintTo(const WriteFault &c, std::ostream *os) { *os << c.name; }

class WriteFaults : public SaveCommand, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaults, ReportFailure) {
  const WriteFault &f = GetParam();
  AddDumper();
  sim_device_config config = sim_->Dumper();
  config.fault = f.fault;
  config.fault_at = f.at;
  config.short_count = f.shortCount;
  sim_->setConfig(0, &config);
  std::vector<unsigned char> before = sim_->Save(0);
  std::string path = Path("game.sav");
  std::vector<unsigned char> image = FileImage();
  WriteBytes(path, image);

  std::vector<BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
  ExpectBoxes(seen, AskTwiceThen(WithKeptSave(kMsgWriteFailed)));
  std::vector<unsigned char> after = sim_->Save(0);
  std::vector<unsigned char> expected = before;
  memcpy(expected.data(), image.data(), f.bytesStored);
  EXPECT_EQ(after, expected);
  // No chunk is sent after a refused one.
  int writes = 0;
  for (const sim_request &r : sim_->VendorLog(0))
    if (r.request == REQ_WRITE_MEMORY && r.length > 1) ++writes;
  EXPECT_EQ(writes, std::min(32, f.at - kFirstChunk + 1));
  std::vector<std::string> kept = KeptSaves();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(KeptBytes(kept[0]), before) << "the save it overwrote is kept";
}

INSTANTIATE_TEST_SUITE_P(
    SaveCommand, WriteFaults,
    ::testing::Values(WriteFault{"ThirdChunkStalls", SIM_FAULT_STALL, kFirstChunk + 2, 0, 512},
                      WriteFault{"FirstChunkTimesOut", SIM_FAULT_TIMEOUT, kFirstChunk, 0, 0},
                      WriteFault{"LastChunkComesShort", SIM_FAULT_SHORT, kFirstChunk + 31, 100, 31 * 256 + 100},
                      WriteFault{"ReadBackFails", SIM_FAULT_FAIL, kFirstChunk + 32 + 5, 0, 8192}),
    [](const ::testing::TestParamInfo<WriteFault> &info) { return std::string(info.param.name); });

// Every way a write ends once the cartridge's save was kept names where it
// is: done and failed with the same second line, the test byte that stays
// changed with its value then and now, and a cartridge changed at the second
// question with those values and where its own save is kept, nothing written.
struct KeptEnd {
  const char *name;
  int fault, at;  // the dumper's fault at vendor request `at`
  int byte0;      // set as the first keeping read arrives: -1 none, -2 another cartridge, else before + this
  enum { kDone, kWriteFailed, kByteDiffers, kChanged } box;
};

void PrintTo(const KeptEnd &c, std::ostream *os) { *os << c.name; }

class WriteKeptEnds : public SaveCommand, public ::testing::WithParamInterface<KeptEnd> {
 protected:
  void TearDown() override {
    sim_->observeRequests(nullptr, nullptr);
    SaveCommand::TearDown();
  }
  // Before each control request: the first keeping read finds the cartridge
  // in the dumper changed to now_.
  static void Request(void *self) {
    WriteKeptEnds *t = static_cast<WriteKeptEnds *>(self);
    if (t->swapped_ || (int)t->sim_->VendorLog(0).size() != kFirstImage - 1) return;
    t->swapped_ = true;
    t->sim_->setSave(0, t->now_.data(), (int)t->now_.size());
  }
  std::vector<unsigned char> now_;
  bool swapped_ = false;
};

std::string Bytes(const char *format, unsigned a, unsigned b, unsigned c = 0) {
  char text[1024];
  snprintf(text, sizeof text, format, a, b, c);
  return text;
}

TEST_P(WriteKeptEnds, NameTheKeptSave) {
  const KeptEnd &c = GetParam();
  AddDumper();
  sim_device_config config = sim_->Dumper();
  config.fault = c.fault;
  config.fault_at = c.at;
  if (c.box == KeptEnd::kByteDiffers) {  // the repair's write, at each of its tries
    config.fault_again_at = c.at + 2;
    config.fault_third_at = c.at + 4;
  }
  sim_->setConfig(0, &config);
  std::vector<unsigned char> before = sim_->Save(0);
  now_ = before;
  if (c.byte0 == -2) now_.assign(8192, 0xC3);
  if (c.byte0 >= 0) now_[0] = (unsigned char)(before[0] + c.byte0);
  if (c.byte0 != -1) sim_->observeRequests(Request, this);
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());

  std::vector<BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
  sim_->observeRequests(nullptr, nullptr);
  std::vector<std::string> kept = KeptSaves();
  ASSERT_EQ(kept.size(), 1u);
  const std::string entry = History() + "\\" + kept[0];
  ASSERT_EQ(NewestKept(), entry);
  switch (c.box) {
    case KeptEnd::kDone:
      ExpectBoxes(seen, AskTwiceThen(WriteDone()));
      break;
    case KeptEnd::kWriteFailed:
      ExpectBoxes(seen, AskTwiceThen(WithKeptSave(kMsgWriteFailed)));
      break;
    case KeptEnd::kByteDiffers:
      ExpectBoxes(seen, AskTwiceThen(Message(Bytes(kMsgKeptByteDiffers, before[0], now_[0]) + entry)));
      break;
    case KeptEnd::kChanged:
      ExpectBoxes(seen, AskTwiceThen(Message(kMsgCartridgeChanged +
                                             Bytes(kMsgCartridgeChangedByte, 0x6000, before[0], now_[0]) + "\n" +
                                             kMsgChangedKeptAt + entry)));
      break;
  }
  EXPECT_EQ(KeptBytes(kept[0]), c.byte0 == -2 ? now_ : before);
  if (c.box == KeptEnd::kByteDiffers || c.box == KeptEnd::kChanged) {
    EXPECT_EQ(sim_->Save(0), now_) << "nothing written";
  } else {
    EXPECT_NE(sim_->Save(0), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SaveCommand, WriteKeptEnds,
    ::testing::Values(KeptEnd{"Done", SIM_FAULT_NONE, 0, -1, KeptEnd::kDone},
                      KeptEnd{"WriteCut", SIM_FAULT_STALL, kFirstChunk + 4, -1, KeptEnd::kWriteFailed},
                      KeptEnd{"WriteMismatch", SIM_FAULT_CORRUPT, kFirstChunk + 4, -1, KeptEnd::kWriteFailed},
                      // The test's own write under a restore that read back garbled; the repair refused
                      // at every try.
                      KeptEnd{"KeptByteDiffers", SIM_FAULT_STALL, kFirstChunk, 1, KeptEnd::kByteDiffers},
                      KeptEnd{"CartridgeChanged", SIM_FAULT_NONE, 0, -2, KeptEnd::kChanged}),
    [](const ::testing::TestParamInfo<KeptEnd> &info) { return std::string(info.param.name); });

// Each command finds, opens and starts the dumper, and closes it at its end,
// so that another program can have it between two commands.
TEST_F(SaveCommand, SecondCommandConnectsAgain) {
  AddDumper();
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  {
    std::vector<BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
    ExpectBoxes(seen, AskTwiceThen(WriteDone()));
  }
  EXPECT_EQ(g_dumper, nullptr);
  EXPECT_EQ(sim_->closes(0), 1) << "the write closed the dumper";
  ExpectBoxes(Run(BackupSave, Path("back.sav")), {Message(kMsgBackupDone)});

  EXPECT_EQ(sim_->opens(0), 2) << "the second command opens the device again";
  EXPECT_EQ(sim_->closes(0), 2);
  int starts = 0;
  for (const sim_request &r : sim_->VendorLog(0)) starts += r.request == REQ_START;
  EXPECT_EQ(starts, 2);
}

// Unplugged and plugged in again: the next command but one finds it, no
// restart needed.
TEST_F(SaveCommand, RepluggedDumperIsFoundAgain) {
  AddDumper();
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  ExpectBoxes(Run(BackupSave, path), {Message(kMsgBackupDone)});
  std::vector<unsigned char> backup;
  ASSERT_TRUE(ReadBytes(path, &backup));
  sim_->unplug(0);
  ExpectBoxes(Run(BackupSave, path), {Message(kMsgNoDumper)});
  std::vector<unsigned char> after;
  ASSERT_TRUE(ReadBytes(path, &after));
  EXPECT_EQ(after, backup) << "a failed backup keeps the earlier file";

  AddDumper();  // plugged in again: a new device on the bus
  std::vector<unsigned char> other(8192, 0x3C);
  sim_->setSave(1, other.data(), (int)other.size());
  ExpectBoxes(Run(BackupSave, path), {Message(kMsgBackupDone)});
  EXPECT_EQ(sim_->opens(1), 1);
  ASSERT_TRUE(ReadBytes(path, &after));
  EXPECT_EQ(after, other);
}

TEST_F(SaveCommand, WindowStaysUsableAfterAFileError) {
  AddDumper();
  std::string missing = Path("none.sav");
  ExpectBoxes(Run(WriteSave, missing, {IDOK, IDYES}),
              AskTwiceThen(FileError("没有找到 " + missing + "。")));
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  {
    std::vector<BoxInfo> seen = Run(WriteSave, path, {IDOK, IDYES});
    ExpectBoxes(seen, AskTwiceThen(WriteDone()));
  }
  EXPECT_EQ(sim_->Save(0), FileImage());
}

// ---- backup ----------------------------------------------------------------

TEST_F(SaveCommand, BackupWritesTheWholeSaveAndRestoresTheTestByte) {
  AddDumper();
  std::vector<unsigned char> save = sim_->Save(0);
  save[0] = 0xFF;  // the test writes 0x00, then puts 0xFF back
  sim_->setSave(0, save.data(), (int)save.size());
  std::string path = Path("back.sav");

  ExpectBoxes(Run(BackupSave, path), {Message(kMsgBackupDone)});
  std::vector<unsigned char> file;
  ASSERT_TRUE(ReadBytes(path, &file));
  EXPECT_EQ(file, save);
  EXPECT_EQ(sim_->Save(0), save);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"back.sav"}) << "no temporary file left";

  std::vector<sim_request> vendor = sim_->VendorLog(0);
  ASSERT_EQ(vendor.size(), 7u + 64);
  const unsigned char zero = 0x00, ff = 0xFF;
  EXPECT_EQ(vendor[kTestConfirm - 1].request, REQ_READ_MEMORY);
  EXPECT_EQ(DataOf(vendor[kTestWrite - 1]), Masked(&zero, 1));
  EXPECT_EQ(DataOf(vendor[kTestRestore - 1]), Masked(&ff, 1));
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(vendor[kFirstImage - 1 + k].request, REQ_READ_MEMORY);
    EXPECT_EQ(vendor[kFirstImage - 1 + k].value, 0x6000 + 256 * (k % 32));
    EXPECT_EQ(vendor[kFirstImage - 1 + k].length, 256);
  }
  EXPECT_TRUE(Kept().empty()) << "a backup keeps nothing";
}

// The storage test's restoring write arrives garbled: the test reads it
// back, writes it again and reads it right; the backup goes on and the
// cartridge is as it was.
TEST_F(SaveCommand, BackupPutsAGarbledRestoreRight) {
  AddDumper([](sim_device_config *c) {
    c->fault = SIM_FAULT_CORRUPT;
    c->fault_at = kTestRestore;
  });
  std::vector<unsigned char> save = sim_->Save(0);
  std::string path = Path("back.sav");
  ExpectBoxes(Run(BackupSave, path), {Message(kMsgBackupDone)});
  std::vector<unsigned char> file;
  ASSERT_TRUE(ReadBytes(path, &file));
  EXPECT_EQ(file, save);
  EXPECT_EQ(sim_->Save(0), save);
  std::vector<sim_request> vendor = sim_->VendorLog(0);
  ASSERT_EQ(vendor.size(), 7u + 2 + 64) << "two more requests, only now";
  EXPECT_EQ(DataOf(vendor[kTestRestoreRead]), Masked(&save[0], 1));
  EXPECT_EQ(vendor[kTestRestoreRead + 1].request, REQ_READ_MEMORY);
}

// The storage test's restore and its first repair both fail (refused,
// stalled or cut short), in a backup and in a write: a third try while the
// dumper is there puts the byte right; when the dumper is gone, or the third
// try fails too, the box names the save's own value and what the byte reads
// (or may read), and history.txt keeps both; where the history cannot take
// the record, the box says so and asks to note the value. No row leaves the
// cartridge changed without saying so, and none writes a file or the cartridge.
enum ThirdTry { kPutsItRight, kDumperGone, kFailsToo };

struct TwoFaults {
  const char *name;
  int fault;
  ThirdTry third;
  bool write;
  bool noHistory = false;  // LOCALAPPDATA on a drive that is not there
};

// text with its "kept in the history" clause as a history that refused it gives it.
std::string WithoutHistory(std::string text) {
  size_t at = text.find(kMsgInHistory);
  if (at != std::string::npos) text.replace(at, strlen(kMsgInHistory), kMsgNotInHistory);
  return text;
}

void PrintTo(const TwoFaults &c, std::ostream *os) { *os << c.name; }

class RestoreFailsTwice : public SaveCommand, public ::testing::WithParamInterface<TwoFaults> {};

TEST_P(RestoreFailsTwice, IsTriedAgainOrNamedWithBothValues) {
  const TwoFaults &c = GetParam();
  AddDumper();
  sim_device_config config = sim_->Dumper();
  config.fault = c.fault;
  config.fault_at = kTestRestore;
  config.fault_again_at = kTestRestore + 2;
  config.fault_third_at = c.third == kPutsItRight ? 0 : kTestRestore + 4;
  config.fault_third = c.third == kDumperGone ? SIM_FAULT_UNPLUG : c.fault;
  sim_->setConfig(0, &config);
  std::vector<unsigned char> save = sim_->Save(0);
  const unsigned char own = save[0], written = (unsigned char)(own + 1);
  std::string path = Path(c.write ? "game.sav" : "back.sav");
  if (c.write) WriteBytes(path, FileImage());
  if (c.noHistory) SetEnvironmentVariableA("LOCALAPPDATA", "Q:\\nowhere");

  std::vector<BoxInfo> seen = Run(c.write ? WriteSave : BackupSave, path, {IDOK, IDYES});
  std::vector<ExpectedBox> boxes;
  if (c.write) boxes.push_back(FirstQuestion());
  std::string byte;
  if (c.third == kDumperGone) byte = std::string(kMsgNoDumper) + "\n" + Bytes(kMsgTestByteInDoubt, written, own);
  if (c.third == kFailsToo) byte = Bytes(kMsgTestByteLeft, own, written, written);
  boxes.push_back(Message(c.third == kPutsItRight ? kMsgNoDumper : c.noHistory ? WithoutHistory(byte) : byte));
  ExpectBoxes(seen, boxes);

  std::vector<unsigned char> now = sim_->Save(0);
  EXPECT_EQ(std::vector<unsigned char>(now.begin() + 1, now.end()), std::vector<unsigned char>(save.begin() + 1, save.end()));
  EXPECT_EQ(now[0], c.third == kPutsItRight ? own : written);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>(c.write ? 1 : 0, "game.sav")) << "no file written";
  EXPECT_TRUE(KeptSaves().empty());
  std::vector<unsigned char> index = KeptBytes("history.txt");
  char line[96] = "";
  if (c.third != kPutsItRight)
    snprintf(line, sizeof line, "\t0x6000\t0x%02X\t0x%02X%s\n", own, written, c.third == kDumperGone ? "\tin doubt" : "");
  std::string text(index.begin(), index.end());
  if (c.third == kPutsItRight || c.noHistory) {
    EXPECT_EQ(text, "") << "nothing to record, or nowhere to";
  } else {
    EXPECT_EQ(text.compare(0, 10, "test byte\t"), 0) << text;
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SaveCommand, RestoreFailsTwice,
    ::testing::Values(TwoFaults{"StallThenRight", SIM_FAULT_STALL, kPutsItRight, false},
                      TwoFaults{"StallThenGone", SIM_FAULT_STALL, kDumperGone, false},
                      TwoFaults{"StallThrice", SIM_FAULT_STALL, kFailsToo, false},
                      TwoFaults{"ErrorThenRight", SIM_FAULT_FAIL, kPutsItRight, false},
                      TwoFaults{"ErrorThenGone", SIM_FAULT_FAIL, kDumperGone, false},
                      TwoFaults{"ErrorThrice", SIM_FAULT_FAIL, kFailsToo, false},
                      TwoFaults{"ShortThenRight", SIM_FAULT_SHORT, kPutsItRight, false},
                      TwoFaults{"ShortThenGone", SIM_FAULT_SHORT, kDumperGone, false},
                      TwoFaults{"ShortThrice", SIM_FAULT_SHORT, kFailsToo, false},
                      TwoFaults{"WriteStallThenRight", SIM_FAULT_STALL, kPutsItRight, true},
                      TwoFaults{"WriteStallThenGone", SIM_FAULT_STALL, kDumperGone, true},
                      TwoFaults{"WriteShortThrice", SIM_FAULT_SHORT, kFailsToo, true},
                      TwoFaults{"StallThriceWithoutAHistory", SIM_FAULT_STALL, kFailsToo, false, true},
                      TwoFaults{"ErrorThenGoneWithoutAHistory", SIM_FAULT_FAIL, kDumperGone, false, true}),
    [](const ::testing::TestParamInfo<TwoFaults> &info) { return std::string(info.param.name); });

TEST_F(SaveCommand, BackupReplacesAnExistingFileWithoutAsking) {
  AddDumper();
  std::string path = Path("back.sav");
  WriteBytes(path, std::vector<unsigned char>(10000, 0x5A));

  ExpectBoxes(Run(BackupSave, path), {Message(kMsgBackupDone)});
  std::vector<unsigned char> file;
  ASSERT_TRUE(ReadBytes(path, &file));
  EXPECT_EQ(file, sim_->Save(0));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"back.sav"});
}

// Every way a backup stops: the earlier file is kept byte for byte, a new
// one is not created, and nothing else appears in the folder.
struct BackupStop {
  const char *name;
  bool dumper;
  void (*config)(sim_device_config *);
  bool existing;  // an earlier backup sits at the path
  enum { kPlain, kEmptyPath, kNoFolder, kHeld } path;
  std::function<ExpectedBox(const std::string &path)> box;
};

// Test names carry the case name, not its bytes.
void PrintTo(const BackupStop &c, std::ostream *os) { *os << c.name; }

class BackupStops : public SaveCommand, public ::testing::WithParamInterface<BackupStop> {};

TEST_P(BackupStops, KeepTheEarlierFile) {
  const BackupStop &c = GetParam();
  if (c.dumper) AddDumper(c.config);
  std::vector<unsigned char> before = c.dumper ? sim_->Save(0) : std::vector<unsigned char>();
  std::string path = Path("back.sav");
  std::vector<unsigned char> earlier(8192, 0x5A);
  if (c.existing) WriteBytes(path, earlier);
  std::string target = path;
  if (c.path == BackupStop::kEmptyPath) target = "";
  if (c.path == BackupStop::kNoFolder) target = Path("missing\\back.sav");
  HANDLE holder = INVALID_HANDLE_VALUE;
  if (c.path == BackupStop::kHeld)
    holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);

  std::vector<BoxInfo> seen = Run(BackupSave, target);
  if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

  ExpectBoxes(seen, {c.box(target)});
  std::vector<unsigned char> file;
  if (c.existing) {
    ASSERT_TRUE(ReadBytes(path, &file));
    EXPECT_EQ(file, earlier);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"back.sav"});
  } else {
    EXPECT_TRUE(FolderEntries().empty());
  }
  if (c.dumper) {
    EXPECT_EQ(sim_->Save(0), before);
  }
}

void ImageReadStalls(sim_device_config *c) {
  c->fault = SIM_FAULT_STALL;
  c->fault_at = kFirstImage + 10;
}
void ImageReadShort(sim_device_config *c) {
  c->fault = SIM_FAULT_SHORT;
  c->fault_at = kFirstImage + 31;
  c->short_count = 255;
}
void RestoreRefused(sim_device_config *c) {
  c->fault = SIM_FAULT_TIMEOUT;
  c->fault_at = kTestRestore;
}
void SecondReadCorrupted(sim_device_config *c) {
  c->fault = SIM_FAULT_CORRUPT;
  c->fault_at = kFirstImage + 32 + 7;
}
void TestConfirmCorrupted(sim_device_config *c) {
  c->fault = SIM_FAULT_CORRUPT;
  c->fault_at = kTestConfirm;
}
void UnpluggedMidImage(sim_device_config *c) {
  c->fault = SIM_FAULT_UNPLUG;
  c->fault_at = kFirstImage + 3;
}

INSTANTIATE_TEST_SUITE_P(
    SaveCommand, BackupStops,
    ::testing::Values(
        BackupStop{"NoDumper", false, nullptr, false, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgNoDumper); }},
        BackupStop{"EmptyPath", true, nullptr, false, BackupStop::kEmptyPath,
                   [](const std::string &) { return Message(kMsgNoBackupFile); }},
        BackupStop{"CartridgeIgnoresWrites", true, IgnoresWrites, true, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgNoSaveMemory); }},
        BackupStop{"RestoringWriteTimesOut", true, RestoreRefused, true, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgNoDumper); }},
        BackupStop{"ImageReadStallsOverOldFile", true, ImageReadStalls, true, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgReadFailed); }},
        BackupStop{"ImageReadStallsNewFile", true, ImageReadStalls, false, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgReadFailed); }},
        BackupStop{"LastImageReadComesShort", true, ImageReadShort, true, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgReadFailed); }},
        BackupStop{"UnpluggedDuringImage", true, UnpluggedMidImage, true, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgReadFailed); }},
        BackupStop{"SecondReadDiffers", true, SecondReadCorrupted, true, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgReadFailed); }},
        BackupStop{"TestReadsDiffer", true, TestConfirmCorrupted, true, BackupStop::kPlain,
                   [](const std::string &) { return Message(kMsgNoDumper); }},
        BackupStop{"FolderDoesNotExist", true, nullptr, false, BackupStop::kNoFolder,
                   [](const std::string &p) { return FileError(p + " 包含错误的路径。"); }},
        BackupStop{"FileHeldOpenElsewhere", true, nullptr, true, BackupStop::kHeld,
                   [](const std::string &p) { return FileError("访问 " + p + " 时遇到共享冲突。"); }}),
    [](const ::testing::TestParamInfo<BackupStop> &info) { return std::string(info.param.name); });

// The dumper is found and started, then closed again with the command.
TEST_F(SaveCommand, BackupWithEmptyPathConnectsAndClosesTheDumper) {
  AddDumper();
  ExpectBoxes(Run(BackupSave, ""), {Message(kMsgNoBackupFile)});
  EXPECT_EQ(g_dumper, nullptr);
  EXPECT_EQ(sim_->opens(0), 1);
  EXPECT_EQ(sim_->closes(0), 1);
  std::vector<sim_request> vendor = sim_->VendorLog(0);
  ASSERT_EQ(vendor.size(), 1u);
  EXPECT_EQ(vendor[0].request, REQ_START);
}

}  // namespace
