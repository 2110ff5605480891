// brannox-cli's commands over the real libusb with the simulated dumper
// beneath it: exit codes, what the user is told, and that nothing else was
// touched (the file's bytes, the cartridge, leftover files in the folder).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "save/dumper_lock.h"
#include "save/save_history.h"
#include "save/save_texts.h"
#include "tests/native/cli/cli_fixture.h"

namespace {

// ---- main paths ---------------------------------------------------------------

TEST_F(Cli, BackupReadsTwiceAndWritesTheWholeSave) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  EXPECT_EQ(Run({"backup", Path("a.sav")}), EXIT_DONE) << err_;
  EXPECT_EQ(ReadBytes("a.sav"), save);
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.sav"}) << "no temporary file left";
  EXPECT_EQ(device(0).Save(), save) << "the test byte is back";
  EXPECT_EQ(out_, "Save backed up into " + Path("a.sav") + " (8192 bytes).\n");
  EXPECT_EQ(err_, "");
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 7u + 64);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(sent[kFirstImage - 1 + k].request, REQ_READ_MEMORY);
    EXPECT_EQ(sent[kFirstImage - 1 + k].value, 0x6000 + 256 * (k % 32));
  }
}

TEST_F(Cli, BackupWithoutFileNamesItByTheTime) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(folder_.dir().c_str()), 0);
  int result = Run({"backup"});
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(result, EXIT_DONE) << err_;
  std::vector<std::string> names = Entries();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("save-[0-9]{8}-[0-9]{6}\\.sav"))) << names[0];
  EXPECT_EQ(ReadBytes(names[0]), device(0).Save());
}

TEST_F(Cli, BackupWithForceReplacesAnExistingFile) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  WriteBytes("a.sav", std::vector<uint8_t>(10000, 0x5A));
  EXPECT_EQ(Run({"backup", "--force", Path("a.sav")}), EXIT_DONE) << err_;
  EXPECT_EQ(ReadBytes("a.sav"), device(0).Save());
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.sav"});
}

// The cartridge's save is read twice and kept (in a history folder that is
// made when missing) before the first write request; then the write and
// its read-back.
TEST_F(Cli, WriteKeepsTheCartridgesSaveThenStoresTheFile) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  WriteBytes("game.sav", FileImage());
  EXPECT_EQ(Run({"write", "--yes", Path("game.sav")}), EXIT_DONE) << err_;
  EXPECT_EQ(device(0).Save(), FileImage());
  EXPECT_EQ(ReadBytes("game.sav"), FileImage());
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0], std::regex("[0-9]{8}-[0-9]{6}-before-write\\.sav"))) << kept[0];
  EXPECT_EQ(KeptBytes(kept[0]), save);
  EXPECT_EQ(ListHistory(HistoryFolder())[0].writtenOver, Path("game.sav"));
  EXPECT_EQ(out_, "The cartridge's previous save is kept in " + HistoryFolder() + "/" + kept[0] +
                      ".\nSave written into the cartridge and read back equal\n");
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 7u + 64 + 32 + 32);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(sent[kFirstImage - 1 + k].request, REQ_READ_MEMORY) << k;
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(sent[kFirstImage - 1 + 64 + k].request, REQ_WRITE_MEMORY) << k;
    EXPECT_EQ(sent[kFirstImage - 1 + 96 + k].request, REQ_READ_MEMORY) << k;
  }
}

// history lists what write and undo kept, newest first; each undo writes
// back the save from before the newest write not undone yet, after keeping
// the cartridge's save as an entry of its own that no undo takes, so two
// undos after two writes bring back the save from before the first.
TEST_F(Cli, UndoWalksBackThroughTheWrites) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> original = device(0).Save();
  std::vector<uint8_t> a = FileImage(), b(SAVE_SIZE, 0x3C);
  WriteBytes("a.sav", a);
  WriteBytes("b.sav", b);
  ASSERT_EQ(Run({"write", "-y", Path("a.sav")}), EXIT_DONE) << err_;
  ASSERT_EQ(Run({"write", "-y", Path("b.sav")}), EXIT_DONE) << err_;

  EXPECT_EQ(Run({"history"}), EXIT_DONE) << err_;
  std::vector<HistoryEntry> entries = ListHistory(HistoryFolder());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(KeptBytes(Kept()[0]), a);
  EXPECT_EQ(KeptBytes(Kept()[1]), original);
  EXPECT_EQ(out_, entries[0].when + "  8192 bytes  written over by " + Path("b.sav") + "  " + entries[0].path +
                      "  [next undo writes this back]\n" + entries[1].when + "  8192 bytes  written over by " +
                      Path("a.sav") + "  " + entries[1].path + "\n");

  EXPECT_EQ(Run({"undo", "--yes"}), EXIT_DONE) << err_;
  EXPECT_EQ(device(0).Save(), a);
  ASSERT_EQ(Kept().size(), 3u);
  EXPECT_EQ(KeptBytes(Kept()[0]), b) << "undo keeps the save it replaces";
  EXPECT_EQ(Run({"undo", "--yes"}), EXIT_DONE) << err_;
  EXPECT_EQ(device(0).Save(), original) << "the save from before the first write";
  ASSERT_EQ(Kept().size(), 4u);
  EXPECT_EQ(KeptBytes(Kept()[0]), a);

  // undo's entries name what they wrote back; the writes' are undone.
  EXPECT_EQ(Run({"history"}), EXIT_DONE) << err_;
  entries = ListHistory(HistoryFolder());
  ASSERT_EQ(entries.size(), 4u);
  std::string listing;
  for (int i : {0, 1})
    listing += entries[i].when + "  8192 bytes  written over by undo, with " + entries[3 - i].path + "  " +
               entries[i].path + "\n";
  listing += entries[2].when + "  8192 bytes  written over by " + Path("b.sav") + "  " + entries[2].path +
             "  [undone]\n";
  listing += entries[3].when + "  8192 bytes  written over by " + Path("a.sav") + "  " + entries[3].path +
             "  [undone]\n";
  EXPECT_EQ(out_, listing);

  device(0).log().clear();
  EXPECT_EQ(Run({"undo", "--yes"}), EXIT_USAGE);
  EXPECT_NE(err_.find("Every write that " + HistoryFolder() + " records is undone already"), std::string::npos)
      << err_;
  EXPECT_TRUE(Sent().empty()) << "chosen before the storage test";
  EXPECT_EQ(device(0).Save(), original);
}

// Every way a write can end once the cartridge's save was kept names where
// it is, beside what happened; the two test-byte ends name the byte as the
// test read it and as it reads now.
struct KeptEnd {
  const char *name;
  sim::TransferFault fault;
  int faultAt;      // a vendor request: 8 to 71 the keeping reads, 72 on the write
  int byte0;        // set at the first keeping read: -1 none, -2 another cartridge, else the test's byte + this
  int exit;
  const char *said;  // on standard error ("" none)
  bool written;      // the cartridge holds the file
};

void PrintTo(const KeptEnd &k, std::ostream *os) { *os << k.name; }

class CliKeptEnds : public Cli, public ::testing::WithParamInterface<KeptEnd> {};

TEST_P(CliKeptEnds, NameTheKeptSave) {
  const KeptEnd &k = GetParam();
  sim::DeviceConfig config = WithFault(k.fault, k.faultAt);
  if (k.byte0 >= 0) {  // the repair's write, at each of its tries
    config.faultAgainAt = k.faultAt + 2;
    config.faultThirdAt = k.faultAt + 4;
  }
  ASSERT_NO_FATAL_FAILURE(Plug({config}));
  std::vector<uint8_t> save = device(0).Save(), now = save;
  if (k.byte0 == -2) now.assign(SAVE_SIZE, 0xC3);
  if (k.byte0 >= 0) now[0] = (uint8_t)(save[0] + k.byte0);
  device(0).beforeVendorRequest = [&](int request) {
    if (request == kFirstImage && k.byte0 != -1) device(0).SetSave(now);
  };
  WriteBytes("game.sav", FileImage());
  EXPECT_EQ(Run({"write", "--yes", Path("game.sav")}), k.exit) << err_;
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  std::string path = HistoryFolder() + "/" + kept[0];
  const char *keptLine = k.byte0 == -2 ? "The save of the cartridge now in the dumper is kept in "
                                       : "The cartridge's previous save is kept in ";
  EXPECT_EQ(out_.substr(0, out_.find('\n') + 1), keptLine + path + ".\n");
  EXPECT_NE(err_.find(k.said), std::string::npos) << err_;
  EXPECT_EQ(KeptBytes(kept[0]), k.byte0 == -2 ? now : save);
  if (k.written) {
    EXPECT_NE(device(0).Save(), now);
  } else {
    EXPECT_EQ(device(0).Save(), now) << "nothing written";
  }
  char bytes[64];
  snprintf(bytes, sizeof bytes, k.byte0 == -2 ? "read 0x%02X at the storage test and reads 0x%02X now"
                                              : "reads 0x%02X, not the save's own 0x%02X",
           k.byte0 == -2 ? save[0] : now[0], k.byte0 == -2 ? now[0] : save[0]);
  if (k.byte0 != -1) {
    EXPECT_NE(err_.find(bytes), std::string::npos) << bytes << "\n" << err_;
  }
  // A byte left changed is in the index too, its own value first; another
  // cartridge's byte is no such event.
  std::vector<TestByteEvent> events;
  ASSERT_TRUE(ListTestByteEvents(HistoryFolder(), &events).ok());
  ASSERT_EQ(events.size(), k.byte0 >= 0 ? 1u : 0u);
  if (k.byte0 >= 0) {
    EXPECT_EQ(events[0].own, save[0]);
    EXPECT_EQ(events[0].left, now[0]);
    EXPECT_FALSE(events[0].inDoubt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliKeptEnds,
    ::testing::Values(
        KeptEnd{"Done", sim::TransferFault::NONE, 0, -1, EXIT_DONE, "", true},
        KeptEnd{"WriteCut", sim::TransferFault::STALL, 80, -1, EXIT_LINK, "Writing into the cartridge failed", true},
        KeptEnd{"WriteMismatch", sim::TransferFault::CORRUPT, 80, -1, EXIT_DIFFERENT, "read back different", true},
        // The test's own write under a restore that read back garbled, and the repair refused
        // at every try.
        KeptEnd{"KeptByteDiffers", sim::TransferFault::STALL, 72, 1, EXIT_LINK, "write that file back (brannox-cli write FILE)",
                false},
        KeptEnd{"CartridgeChanged", sim::TransferFault::NONE, 0, -2, EXIT_LINK,
                "The cartridge was changed after the check, so nothing was written: start again", false}),
    [](const ::testing::TestParamInfo<KeptEnd> &info) { return std::string(info.param.name); });

// The storage test's restore and its first repair both fail: a third try
// while the dumper is there puts the byte right; when the dumper is gone, or
// the third try fails too, the tool names the save's own value and what the
// byte reads, and `history` lists the record of it. No file is written.
enum ThirdTry { PUTS_IT_RIGHT, DUMPER_GONE, FAILS_TOO };

struct TwoFaults {
  const char *name;
  sim::TransferFault fault;
  ThirdTry third;
};

void PrintTo(const TwoFaults &c, std::ostream *os) { *os << c.name; }

class CliRestoreFailsTwice : public Cli, public ::testing::WithParamInterface<TwoFaults> {};

TEST_P(CliRestoreFailsTwice, IsTriedAgainOrNamedWithBothValues) {
  const TwoFaults &c = GetParam();
  sim::DeviceConfig config = WithFault(c.fault, kTestRestore);
  config.faultAgainAt = kTestRestore + 2;
  if (c.third != PUTS_IT_RIGHT) {
    config.faultThirdAt = kTestRestore + 4;
    config.faultThird = c.third == DUMPER_GONE ? sim::TransferFault::UNPLUG : c.fault;
  }
  ASSERT_NO_FATAL_FAILURE(Plug({config}));
  std::vector<uint8_t> save = device(0).Save();
  const unsigned own = save[0], written = (uint8_t)(own + 1);
  EXPECT_EQ(Run({"backup", Path("back.sav")}), EXIT_LINK);
  EXPECT_TRUE(Entries().empty()) << "no file written";
  std::vector<uint8_t> now = device(0).Save();
  EXPECT_EQ(now[0], c.third == PUTS_IT_RIGHT ? own : written);
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + 1, now.end()), std::vector<uint8_t>(save.begin() + 1, save.end()));
  char said[128], listed[160];
  if (c.third == FAILS_TOO) {
    snprintf(said, sizeof said, "The save's own byte at 0x6000 is 0x%02X, but it reads 0x%02X now", own, written);
    snprintf(listed, sizeof listed, "the storage test left the byte at 0x6000 reading 0x%02X; the save's own is 0x%02X",
             written, own);
  } else {
    snprintf(said, sizeof said, "after it wrote 0x%02X to the save's byte at 0x6000 and before it could put the "
             "byte's own 0x%02X back", written, own);
    snprintf(listed, sizeof listed, "the byte at 0x6000 may read 0x%02X; the save's own is 0x%02X", written, own);
  }
  if (c.third != PUTS_IT_RIGHT) {
    EXPECT_NE(err_.find(said), std::string::npos) << said << "\n" << err_;
    if (c.third == FAILS_TOO) {
      EXPECT_NE(err_.find("the history keeps it (brannox-cli history)"), std::string::npos) << err_;
    }
  } else {
    EXPECT_EQ(err_.find("0x6000"), std::string::npos) << err_;
  }
  EXPECT_EQ(Run({"history"}), EXIT_DONE);
  EXPECT_EQ(out_.find(listed) != std::string::npos, c.third != PUTS_IT_RIGHT) << out_;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliRestoreFailsTwice,
    ::testing::Values(TwoFaults{"StallThenRight", sim::TransferFault::STALL, PUTS_IT_RIGHT},
                      TwoFaults{"StallThenGone", sim::TransferFault::STALL, DUMPER_GONE},
                      TwoFaults{"StallThrice", sim::TransferFault::STALL, FAILS_TOO},
                      TwoFaults{"ErrorThenRight", sim::TransferFault::FAIL, PUTS_IT_RIGHT},
                      TwoFaults{"ErrorThenGone", sim::TransferFault::FAIL, DUMPER_GONE},
                      TwoFaults{"ErrorThrice", sim::TransferFault::FAIL, FAILS_TOO},
                      TwoFaults{"ShortThenRight", sim::TransferFault::SHORT, PUTS_IT_RIGHT},
                      TwoFaults{"ShortThenGone", sim::TransferFault::SHORT, DUMPER_GONE},
                      TwoFaults{"ShortThrice", sim::TransferFault::SHORT, FAILS_TOO}),
    [](const ::testing::TestParamInfo<TwoFaults> &info) { return std::string(info.param.name); });

// The same byte left changed where the history cannot take its record (no
// folder for per-user data): the line asks to note the value down, and does
// not claim that the history keeps it.
TEST_F(Cli, ByteLeftWithoutAHistoryAsksToNoteItDown) {
  sim::DeviceConfig config = WithFault(sim::TransferFault::STALL, kTestRestore);
  config.faultAgainAt = kTestRestore + 2;
  config.faultThirdAt = kTestRestore + 4;
  config.faultThird = sim::TransferFault::STALL;
  ASSERT_NO_FATAL_FAILURE(Plug({config}));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(Run({"backup", Path("back.sav")}), EXIT_LINK);
  EXPECT_NE(err_.find("the byte's own value is the first one named here; note it down: the history could not "
                      "record it."),
            std::string::npos)
      << err_;
  EXPECT_EQ(err_.find("the history keeps it"), std::string::npos) << err_;
}

// A history folder that cannot be read is an error with its cause, not an
// empty history; undo says the same and sends nothing.
TEST_F(Cli, HistoryThatCannotBeListedIsAnError) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  ASSERT_EQ(mkdir((data_.dir() + "/brannox").c_str(), 0700), 0);
  std::ofstream(HistoryFolder()) << "not a folder";
  EXPECT_EQ(Run({"history"}), EXIT_USAGE);
  EXPECT_EQ(out_, "");
  EXPECT_NE(err_.find(HistoryFolder()), std::string::npos) << err_;
  EXPECT_EQ(Run({"undo", "--yes"}), EXIT_USAGE);
  EXPECT_NE(err_.find(HistoryFolder()), std::string::npos) << err_;
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Cli, UndoAsksAndNeedsAKeptSave) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  EXPECT_EQ(Run({"history"}), EXIT_DONE);
  EXPECT_EQ(out_, "No kept saves in " + HistoryFolder() + ".\n");
  EXPECT_EQ(Run({"undo", "--yes"}), EXIT_USAGE);
  EXPECT_NE(err_.find("no kept save to write back"), std::string::npos) << err_;

  WriteBytes("a.sav", FileImage());
  ASSERT_EQ(Run({"write", "-y", Path("a.sav")}), EXIT_DONE) << err_;
  device(0).log().clear();
  EXPECT_EQ(Run({"undo"}), EXIT_USAGE);
  EXPECT_NE(err_.find("add --yes"), std::string::npos) << err_;
  console_.inputIsTerminal = true;
  answers_ = {"n"};
  EXPECT_EQ(Run({"undo"}), EXIT_USAGE);
  // The question names the entry's time, what was written over it, and where it is.
  std::vector<HistoryEntry> entries = ListHistory(HistoryFolder());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(err_.find("Write the save kept at " + entries[0].when + " (written over by " + Path("a.sav") +
                      ") back into the cartridge?"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find(HistoryFolder() + "/" + Kept()[0]), std::string::npos) << err_;
  EXPECT_TRUE(Sent().empty()) << "nothing sent before the answer";
  answers_ = {"y"};
  EXPECT_EQ(Run({"undo"}), EXIT_DONE) << err_;
  EXPECT_EQ(device(0).Save(), save);
}

// The save cannot be kept: nothing is written to the cartridge, the cause
// is named, and no half entry is left.
struct KeepFailure {
  const char *name;
  void (*spoil)(const std::string &data);  // spoils the data folder
  const char *said;
};

void PrintTo(const KeepFailure &k, std::ostream *os) { *os << k.name; }

class CliKeepFails : public Cli, public ::testing::WithParamInterface<KeepFailure> {};

TEST_P(CliKeepFails, WritesNothing) {
  const KeepFailure &k = GetParam();
  if (k.spoil == nullptr && geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  if (k.spoil) {
    k.spoil(data_.dir());
  } else {
    ASSERT_EQ(MakeFolders(HistoryFolder()).problem, SAVE_FILE_OK);
    chmod(HistoryFolder().c_str(), 0500);
  }
  WriteBytes("game.sav", FileImage());
  EXPECT_EQ(Run({"write", "-y", Path("game.sav")}), EXIT_USAGE);
  chmod(HistoryFolder().c_str(), 0700);
  EXPECT_NE(err_.find(k.said), std::string::npos) << err_;
  EXPECT_NE(err_.find("could not be kept in the history, so nothing was written"), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_EQ(device(0).Save(), save);
  std::vector<sim::Request> sent = Sent();
  EXPECT_TRUE(sent.empty()) << "a folder that cannot take the save is found before any request";
  EXPECT_TRUE(Kept().empty());
}

// The save is kept but its record cannot be appended (a folder where
// history.txt belongs): the kept save is named, the record's failure is
// told as such, and nothing is written.
TEST_F(Cli, WriteWhoseRecordFailsNamesTheKeptSaveAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  ASSERT_EQ(MakeFolders(HistoryFolder() + "/history.txt").problem, SAVE_FILE_OK);
  WriteBytes("game.sav", FileImage());
  EXPECT_EQ(Run({"write", "-y", Path("game.sav")}), EXIT_USAGE);
  // The listing cannot read the index: the folder's own names.
  std::vector<std::string> names;
  ASSERT_TRUE(FolderFileNames(HistoryFolder(), &names).ok());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(KeptBytes(names[0]), save);
  EXPECT_NE(out_.find("previous save is kept in " + HistoryFolder() + "/" + names[0]), std::string::npos) << out_;
  EXPECT_NE(err_.find("history.txt"), std::string::npos) << err_;
  EXPECT_NE(err_.find("Its record in the history's index could not be written, so nothing was written"),
            std::string::npos)
      << err_;
  EXPECT_EQ(err_.find("could not be kept"), std::string::npos) << err_;
  EXPECT_EQ(device(0).Save(), save);
}

void FileInTheWay(const std::string &data) { std::ofstream(data + "/brannox") << "x"; }
void NoHome(const std::string &) {
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliKeepFails,
    ::testing::Values(KeepFailure{"FileWhereTheFolderBelongs", FileInTheWay, "the folder does not exist"},
                      KeepFailure{"NoFolderNamed", NoHome, "No history folder"},
                      KeepFailure{"FolderNotWritable", nullptr, "access denied"}),
    [](const ::testing::TestParamInfo<KeepFailure> &info) { return std::string(info.param.name); });

// A restoring write of the storage test that arrives garbled is put right
// by the test itself: the backup succeeds and the cartridge is as it was.
TEST_F(Cli, GarbledRestoreIsPutRight) {
  ASSERT_NO_FATAL_FAILURE(Plug({WithFault(sim::TransferFault::CORRUPT, kTestRestore)}));
  std::vector<uint8_t> save = device(0).Save();
  EXPECT_EQ(Run({"backup", Path("a.sav")}), EXIT_DONE) << err_;
  EXPECT_EQ(ReadBytes("a.sav"), save);
  EXPECT_EQ(device(0).Save(), save);
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 7u + 2 + 64);
  EXPECT_EQ(sent[kTestRestoreRead].request, REQ_WRITE_MEMORY);
  EXPECT_EQ(sent[kTestRestoreRead].data, std::vector<uint8_t>{(uint8_t)(save[0] ^ WRITE_MASK)});
}

// verify reads again when the first read differs from the file; only two
// reads that agree on a difference are one.
struct VerifyCase {
  const char *name;
  bool fileDiffers;
  sim::TransferFault fault;
  int faultAt;
  int exit;
  const char *said;  // standard output, or part of standard error
  size_t requests;
};

void PrintTo(const VerifyCase &v, std::ostream *os) { *os << v.name; }

class CliVerify : public Cli, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(CliVerify, ReadsAgainBeforeItReportsADifference) {
  const VerifyCase &v = GetParam();
  ASSERT_NO_FATAL_FAILURE(Plug({WithFault(v.fault, v.faultAt)}));
  std::vector<uint8_t> file = device(0).Save();
  if (v.fileDiffers) file[0x100] ^= 0x01;
  WriteBytes("f.sav", file);
  EXPECT_EQ(Run({"verify", Path("f.sav")}), v.exit) << err_;
  EXPECT_NE((out_ + err_).find(v.said), std::string::npos) << out_ << err_;
  EXPECT_EQ(Sent().size(), v.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliVerify,
    ::testing::Values(VerifyCase{"EqualReadsOnce", false, sim::TransferFault::NONE, 0, EXIT_DONE, "equal\n", 33},
                      VerifyCase{"GarbledFirstReadIsNoDifference", false, sim::TransferFault::CORRUPT, 5, EXIT_DONE,
                                 "equal\n", 65},
                      VerifyCase{"RealDifferenceReadTwice", true, sim::TransferFault::NONE, 0, EXIT_DIFFERENT,
                                 "differing bytes: 1, at 0x6100\n", 65},
                      VerifyCase{"ReadsThatDifferFromEachOther", true, sim::TransferFault::CORRUPT, 40,
                                 EXIT_READS_DIFFER, "The two reads of the cartridge's save differ", 65},
                      VerifyCase{"SecondReadStalls", true, sim::TransferFault::STALL, 50, EXIT_LINK,
                                 "stopped answering", 50}),
    [](const ::testing::TestParamInfo<VerifyCase> &info) { return std::string(info.param.name); });

// On a terminal the user is asked; only a yes writes, and a no sends nothing.
TEST_F(Cli, WriteAsksOnATerminal) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  WriteBytes("game.sav", FileImage());
  console_.inputIsTerminal = true;
  for (const char *no : {"n", "", "yess"}) {
    answers_ = {no};
    EXPECT_EQ(Run({"write", Path("game.sav")}), EXIT_USAGE) << no;
    EXPECT_NE(err_.find("[y/N] "), std::string::npos);
    EXPECT_NE(err_.find("Cancelled"), std::string::npos);
  }
  answers_ = {};  // end of input
  EXPECT_EQ(Run({"write", Path("game.sav")}), EXIT_USAGE);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(device(0).Save(), save);

  answers_ = {" y "};
  EXPECT_EQ(Run({"write", Path("game.sav")}), EXIT_DONE) << err_;
  EXPECT_EQ(device(0).Save(), FileImage());
}

TEST_F(Cli, VerifyReadsAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  WriteBytes("same.sav", device(0).Save());
  EXPECT_EQ(Run({"verify", Path("same.sav")}), EXIT_DONE) << err_;
  EXPECT_EQ(out_, "equal\n");
  std::vector<sim::Request> sent = Sent();
  ASSERT_EQ(sent.size(), 1u + 32);
  EXPECT_EQ(sent[0].request, REQ_START);
  for (size_t k = 1; k < sent.size(); ++k) EXPECT_EQ(sent[k].request, REQ_READ_MEMORY);
}

TEST_F(Cli, VerifyNamesTheDifferingRanges) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> file = device(0).Save();
  for (int at : {0, 1, 2, 0x100, 0x1FFF}) file[at] ^= 0x10;
  WriteBytes("other.sav", file);
  EXPECT_EQ(Run({"verify", Path("other.sav")}), EXIT_DIFFERENT);
  EXPECT_EQ(out_, "differing bytes: 5, at 0x6000-0x6002, 0x6100, 0x7FFF\n");
}

TEST_F(Cli, InfoNamesTheDumperWithoutAnyRequest) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  EXPECT_EQ(Run({"info"}), EXIT_DONE) << err_;
  EXPECT_EQ(out_, "Dumper found: bus 001, device 002\n  manufacturer: " SIM_MANUFACTURER
                  "\n  product:      kazzo\n");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(bus().OpenHandles(0), 0) << "closed again";
}

// Under a Chinese locale the tool speaks Chinese, with the dialog's own texts.
TEST_F(Cli, ChineseUsesTheDialogTexts) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  console_.language = LANGUAGE_CHINESE;
  WriteBytes("game.sav", FileImage());
  EXPECT_EQ(Run({"write", "-y", Path("game.sav")}), EXIT_DONE);
  EXPECT_EQ(out_.substr(out_.find('\n') + 1), std::string(kWriteDone) + "\n");
  console_.inputIsTerminal = true;
  answers_ = {"n"};
  EXPECT_EQ(Run({"write", Path("game.sav")}), EXIT_USAGE);
  EXPECT_EQ(err_.substr(0, err_.find('\n')),
            "把 " + Path("game.sav") + " 写入卡带？卡带原有存档将被覆盖，是否继续？[y/N] 已取消，卡带没有被改动。");
  device(0).config().saveWritable = false;
  EXPECT_EQ(Run({"backup", Path("b.sav")}), EXIT_NO_SAVE_MEMORY);
  EXPECT_EQ(err_.substr(0, err_.find('\n')), kNoSaveMemory);
}

TEST_F(Cli, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  WriteBytes("same.sav", device(0).Save());
  EXPECT_EQ(Run({"verify", Path("same.sav")}), EXIT_DONE);
  EXPECT_EQ(err_, "");
  console_.errorIsTerminal = true;
  EXPECT_EQ(Run({"verify", "-q", Path("same.sav")}), EXIT_DONE);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Run({"verify", Path("same.sav")}), EXIT_DONE);
  EXPECT_NE(err_.find("\r[" + std::string(32, '#') + "] reading 1/2 100 %"), std::string::npos) << err_;
  EXPECT_EQ(err_.back(), '\r') << "the bar is wiped before the result";
}

// Each pass of a write names itself and runs to 100 %, in order.
TEST_F(Cli, ProgressBarNamesEachPass) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  WriteBytes("game.sav", FileImage());
  console_.errorIsTerminal = true;
  for (CliLanguage language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
    console_.language = language;
    ASSERT_EQ(Run({"write", "-y", Path("game.sav")}), EXIT_DONE) << err_;
    size_t at = 0;
    for (const char *pass : language == LANGUAGE_ENGLISH
                                ? std::vector<const char *>{"reading 1/2", "reading 2/2", "writing", "reading back"}
                                : std::vector<const char *>{"读取 1/2", "读取 2/2", "写入", "读回"}) {
      size_t start = err_.find(std::string("] ") + pass + "   0 %", at);
      size_t end = err_.find(std::string("] ") + pass + " 100 %", at);
      EXPECT_TRUE(start != std::string::npos && end != std::string::npos && start < end) << pass;
      at = end;
    }
    EXPECT_EQ(err_.find("8192"), std::string::npos) << "no byte counts";
  }
}

// Help for the tool lists the exit codes; each command has its own.
TEST_F(Cli, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), EXIT_DONE);
  for (const char *line : {"backup", "verify", "info", "history", "undo", "-q,--quiet",
                           "  4  verify found differences", "brannox/history/", "Brannox\\history\\"})
    EXPECT_NE(out_.find(line), std::string::npos) << line;
  for (const char *command : {"write", "undo"}) {
    EXPECT_EQ(Run({command, "--help"}), EXIT_DONE);
    EXPECT_NE(out_.find("-y,--yes"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("-f,--force"), std::string::npos) << out_;
  }
  EXPECT_EQ(Run({"--version"}), EXIT_DONE);
  EXPECT_EQ(out_, "brannox-cli 1.0.0.1\n");
  EXPECT_EQ(err_, "");
}

// ---- every way a command stops ---------------------------------------------------

enum FileSetup { NO_FILE, GOOD_FILE, SHORT_FILE, LONG_FILE, EARLIER_BACKUP };
enum BusSetup { HEALTHY, NO_DUMPER, NO_SAVE_MEMORY, LOCKED, OTHER_NAMES, FAULT };

struct Stop {
  const char *name;
  std::vector<std::string> args;  // "FILE" stands for the file's path
  FileSetup file;
  BusSetup bus;
  sim::TransferFault fault;
  int faultAt;
  int exit;
  const char *said;       // part of what standard error says
  bool cartridgeChanged;  // a write that went wrong may have changed it
};

void PrintTo(const Stop &s, std::ostream *os) { *os << s.name; }

class CliStops : public Cli, public ::testing::WithParamInterface<Stop> {};

TEST_P(CliStops, LeaveEverythingElseAsItWas) {
  const Stop &s = GetParam();
  sim::DeviceConfig config = Dumper();
  if (s.bus == NO_SAVE_MEMORY) config.saveWritable = false;
  if (s.bus == LOCKED) config.openFails = true;
  if (s.bus == OTHER_NAMES) config.product = u"kazzo2";
  config.fault = s.fault;
  config.faultAt = s.faultAt;
  ASSERT_NO_FATAL_FAILURE(Plug(s.bus == NO_DUMPER ? std::vector<sim::DeviceConfig>{} : std::vector<sim::DeviceConfig>{config}));
  std::vector<uint8_t> save = s.bus == NO_DUMPER ? std::vector<uint8_t>() : device(0).Save();
  std::vector<uint8_t> bytes = s.file == SHORT_FILE ? FileImage(SAVE_SIZE - 1)
                               : s.file == LONG_FILE ? FileImage(SAVE_SIZE + 1)
                               : s.file == EARLIER_BACKUP ? std::vector<uint8_t>(SAVE_SIZE, 0x5A)
                                                          : FileImage();
  if (s.file != NO_FILE) WriteBytes("f.sav", bytes);
  std::vector<std::string> args = s.args;
  for (std::string &a : args)
    if (a == "FILE") a = Path("f.sav");

  EXPECT_EQ(Run(args), s.exit) << err_;
  EXPECT_NE(err_.find(s.said), std::string::npos) << err_;
  // After every write request, a kept save equal to the cartridge's before it.
  bool written = false;
  for (const sim::Request &r : s.bus == NO_DUMPER ? std::vector<sim::Request>() : Sent())
    written = written || (r.request == REQ_WRITE_MEMORY && r.length == 256);
  std::vector<std::string> kept = Kept();
  if (written) {
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(KeptBytes(kept[0]), save);
    EXPECT_EQ(out_, "The cartridge's previous save is kept in " + HistoryFolder() + "/" + kept[0] + ".\n");
  } else {
    EXPECT_EQ(out_, "");
  }
  for (const std::string &name : kept) EXPECT_EQ(KeptBytes(name).size(), (size_t)SAVE_SIZE) << name;
  if (s.file == NO_FILE) {
    EXPECT_TRUE(Entries().empty());
  } else {
    EXPECT_EQ(Entries(), std::vector<std::string>{"f.sav"});
    EXPECT_EQ(ReadBytes("f.sav"), bytes);
  }
  if (s.bus != NO_DUMPER && !s.cartridgeChanged) {
    EXPECT_EQ(device(0).Save(), save);
  }
  if (s.bus != NO_DUMPER && s.exit == EXIT_USAGE) {
    EXPECT_TRUE(Sent().empty()) << "files and arguments are checked before the dumper hears anything";
  }
}

using F = sim::TransferFault;
INSTANTIATE_TEST_SUITE_P(
    Cli, CliStops,
    ::testing::Values(
        Stop{"BackupNoDumper", {"backup", "FILE"}, NO_FILE, NO_DUMPER, F::NONE, 0, EXIT_LINK,
             "No USB device 16c0:05de", false},
        Stop{"BackupLockedDumperNeedsTheRule", {"backup", "FILE"}, NO_FILE, LOCKED, F::NONE, 0, EXIT_LINK,
             "60-brannox.rules", false},
        Stop{"BackupNoSaveMemory", {"backup", "--force", "FILE"}, EARLIER_BACKUP, NO_SAVE_MEMORY, F::NONE, 0,
             EXIT_NO_SAVE_MEMORY, "did not take the test write", false},
        Stop{"BackupKeepsAnExistingFile", {"backup", "FILE"}, EARLIER_BACKUP, HEALTHY, F::NONE, 0, EXIT_USAGE,
             "Add --force", false},
        Stop{"BackupReadStallsPartWay", {"backup", "--force", "FILE"}, EARLIER_BACKUP, FAULT, F::STALL,
             kFirstImage + 20, EXIT_LINK, "No file was created or changed", false},
        Stop{"BackupSecondReadStalls", {"backup", "FILE"}, NO_FILE, FAULT, F::TIMEOUT, kFirstImage + 40,
             EXIT_LINK, "stopped answering", false},
        Stop{"BackupReadsDiffer", {"backup", "--force", "FILE"}, EARLIER_BACKUP, FAULT, F::CORRUPT,
             kFirstImage + 33, EXIT_READS_DIFFER, "differing bytes: 1, at 0x6180", false},
        Stop{"BackupStorageTestRestoreFails", {"backup", "FILE"}, NO_FILE, FAULT, F::STALL, kTestRestore,
             EXIT_LINK, "stopped answering", false},
        // A test byte that read wrong must not be "restored" into the save,
        // and one that was restored wrong must not pass for a backup.
        Stop{"BackupTestReadCorrupted", {"backup", "FILE"}, NO_FILE, FAULT, F::CORRUPT, kTestRead, EXIT_LINK,
             "stopped answering", false},
        Stop{"BackupTestConfirmCorrupted", {"backup", "FILE"}, NO_FILE, FAULT, F::CORRUPT, kTestConfirm,
             EXIT_LINK, "stopped answering", false},
        // The dumper goes away between the test's change and its restore:
        // the byte, its own value and the test's are named (save: "BRANNOX...").
        Stop{"BackupUnpluggedInsideTheStorageTest", {"backup", "FILE"}, NO_FILE, FAULT, F::UNPLUG, kTestRestore - 1,
             EXIT_LINK, "after it wrote 0x43 to the save's byte at 0x6000 and before it could put the byte's own "
                        "0x42 back", true},
        Stop{"WriteUnpluggedInsideTheStorageTest", {"write", "-y", "FILE"}, GOOD_FILE, FAULT, F::UNPLUG,
             kTestRestore, EXIT_LINK, "wrote 0x43 to the save's byte at 0x6000", true},
        Stop{"WriteKeepReadStalls", {"write", "-y", "FILE"}, GOOD_FILE, FAULT, F::STALL, kFirstImage + 10, EXIT_LINK,
             "Nothing was written to the cartridge", false},
        Stop{"WriteKeepReadsDiffer", {"write", "-y", "FILE"}, GOOD_FILE, FAULT, F::CORRUPT, kFirstImage + 40,
             EXIT_READS_DIFFER, "differing bytes: 1, at 0x6880", false},
        Stop{"WriteNoDumper", {"write", "-y", "FILE"}, GOOD_FILE, NO_DUMPER, F::NONE, 0, EXIT_LINK,
             "No USB device", false},
        Stop{"WriteNoSaveMemory", {"write", "-y", "FILE"}, GOOD_FILE, NO_SAVE_MEMORY, F::NONE, 0,
             EXIT_NO_SAVE_MEMORY, "no battery save", false},
        Stop{"WriteMissingFile", {"write", "-y", "FILE"}, NO_FILE, HEALTHY, F::NONE, 0, EXIT_USAGE,
             "f.sav: no such file", false},
        Stop{"WriteShortFile", {"write", "-y", "FILE"}, SHORT_FILE, HEALTHY, F::NONE, 0, EXIT_USAGE,
             "not exactly 8192 bytes", false},
        Stop{"WriteLongFile", {"write", "-y", "FILE"}, LONG_FILE, HEALTHY, F::NONE, 0, EXIT_USAGE,
             "not exactly 8192 bytes", false},
        Stop{"WriteWithoutTerminalOrYes", {"write", "FILE"}, GOOD_FILE, HEALTHY, F::NONE, 0, EXIT_USAGE,
             "add --yes", false},
        Stop{"WriteChunkRefused", {"write", "-y", "FILE"}, GOOD_FILE, FAULT, F::STALL, kFirstImage + 64 + 5,
             EXIT_LINK, "may be partly written", true},
        Stop{"WriteReadsBackDifferent", {"write", "-y", "FILE"}, GOOD_FILE, FAULT, F::CORRUPT,
             kFirstImage + 64 + 32 + 31, EXIT_DIFFERENT, "differing bytes: 1, at 0x7F80", true},
        Stop{"VerifyNoDumper", {"verify", "FILE"}, GOOD_FILE, NO_DUMPER, F::NONE, 0, EXIT_LINK, "No USB device",
             false},
        Stop{"VerifyReadStalls", {"verify", "FILE"}, GOOD_FILE, FAULT, F::STALL, kTestRead + 3, EXIT_LINK,
             "stopped answering", false},
        Stop{"VerifyShortFile", {"verify", "FILE"}, SHORT_FILE, HEALTHY, F::NONE, 0, EXIT_USAGE,
             "not exactly 8192 bytes", false},
        Stop{"InfoNoDumper", {"info"}, NO_FILE, NO_DUMPER, F::NONE, 0, EXIT_LINK, "No USB device", false},
        Stop{"InfoOtherNames", {"info"}, NO_FILE, OTHER_NAMES, F::NONE, 0, EXIT_LINK,
             "Bus 001, device 002 has the dumper's ids but other names (manufacturer \"" SIM_MANUFACTURER
             "\", product \"kazzo2\")",
             false},
        Stop{"UnknownCommand", {"erase"}, NO_FILE, HEALTHY, F::NONE, 0, EXIT_USAGE, "--help", false},
        Stop{"WriteWithoutFile", {"write"}, NO_FILE, HEALTHY, F::NONE, 0, EXIT_USAGE, "FILE is required",
             false}),
    [](const ::testing::TestParamInfo<Stop> &info) { return std::string(info.param.name); });

// ---- another Brannox program has the dumper -----------------------------------

// Another holder of the lock in this process conflicts as another program's
// would (an flock per open of the file); across processes see
// cli/cli_processes_test.py.
TEST_F(Cli, BusyDumperGivesUpAfterTheWaitAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  std::vector<uint8_t> save = device(0).Save();
  WriteBytes("game.sav", FileImage());
  setenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS", "100", 1);
  DumperLock other;
  ASSERT_EQ(other.Take(0), DUMPER_LOCK_HELD);
  struct Case {
    std::vector<std::string> args;
    CliLanguage language;
    const char *says;  // nothing before it: not waited
  } cases[] = {
      {{"backup", Path("new.sav")}, LANGUAGE_ENGLISH,
       "the dumper is in use by another Brannox program; waiting…\n"
       "The dumper was still in use by another Brannox program after 1 s: gave up. Nothing was sent to the dumper.\n"},
      {{"write", "--yes", Path("game.sav")}, LANGUAGE_CHINESE,
       "DUMP器正被另一个 Brannox 程序使用，等待中…\n"
       "DUMP器在 1 秒后仍被另一个 Brannox 程序使用，已放弃。没有向DUMP器发送任何请求。\n"},
      {{"--no-wait", "verify", Path("game.sav")}, LANGUAGE_ENGLISH,
       "The dumper is in use by another Brannox program, and --no-wait says not to wait. "
       "Nothing was sent to the dumper.\n"},
      {{"backup", Path("new.sav"), "--no-wait"}, LANGUAGE_ENGLISH,
       "The dumper is in use by another Brannox program, and --no-wait says not to wait. "
       "Nothing was sent to the dumper.\n"},
      // info opens the dumper, which the other program may be about to
      // open: it never waits, and does not open it.
      {{"info"}, LANGUAGE_ENGLISH,
       "The dumper is in use by another Brannox program: run info again once it is done. "
       "Nothing was sent to the dumper.\n"},
      {{"info"}, LANGUAGE_CHINESE, "DUMP器正被另一个 Brannox 程序使用：等它结束后再运行 info。没有向DUMP器发送任何请求。\n"},
      {{"--no-wait", "info"}, LANGUAGE_ENGLISH,
       "The dumper is in use by another Brannox program, and --no-wait says not to wait. "
       "Nothing was sent to the dumper.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    console_.language = c.language;
    console_.noWait = false;
    EXPECT_EQ(Run(c.args), EXIT_LINK);
    EXPECT_EQ(err_, c.says);
    EXPECT_EQ(out_, "");
  }
  unsetenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS");
  EXPECT_TRUE(device(0).log().empty()) << "not even a descriptor request";
  EXPECT_EQ(device(0).Save(), save);
  EXPECT_EQ(ReadBytes("game.sav"), FileImage());
  EXPECT_EQ(Entries(), std::vector<std::string>{"game.sav"});
}

// What needs no request is told at once, busy dumper or not.
TEST_F(Cli, FileProblemsAreToldWithoutWaitingForTheDumper) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  WriteBytes("old.sav", FileImage());
  WriteBytes("short.sav", FileImage(SAVE_SIZE - 1));
  setenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS", "100", 1);
  DumperLock other;
  ASSERT_EQ(other.Take(0), DUMPER_LOCK_HELD);
  const std::vector<std::string> commands[] = {
      {"backup", Path("old.sav")}, {"verify", Path("short.sav")}, {"write", "--yes", Path("short.sav")}};
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(Run(args), EXIT_USAGE);
    EXPECT_EQ(err_.find("in use by another Brannox program"), std::string::npos) << err_;
  }
  unsetenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS");
  EXPECT_TRUE(device(0).log().empty());
}

// A command that found the dumper busy and then got it runs as one that
// did not wait: the same requests, the same result.
TEST_F(Cli, ACommandThatWaitedRunsAsUsual) {
  ASSERT_NO_FATAL_FAILURE(Plug({Dumper()}));
  EXPECT_EQ(Run({"backup", Path("first.sav")}), EXIT_DONE) << err_;
  std::vector<sim::Request> unhindered = Sent();
  device(0).log().clear();
  {
    auto other = std::make_unique<DumperLock>();
    ASSERT_EQ(other->Take(0), DUMPER_LOCK_HELD);
    std::thread letGo([&other] {
      usleep(300 * 1000);
      other.reset();
    });
    int result = Run({"backup", Path("second.sav")});
    letGo.join();
    EXPECT_EQ(result, EXIT_DONE) << err_;
  }
  EXPECT_EQ(err_, "the dumper is in use by another Brannox program; waiting…\n");
  EXPECT_EQ(ReadBytes("second.sav"), ReadBytes("first.sav"));
  std::vector<sim::Request> waited = Sent();
  // The start request too: each command connects afresh.
  ASSERT_EQ(waited.size(), unhindered.size());
  for (size_t k = 0; k < waited.size(); ++k) {
    EXPECT_EQ(waited[k].request, unhindered[k].request) << k;
    EXPECT_EQ(waited[k].value, unhindered[k].value) << k;
    EXPECT_EQ(waited[k].data, unhindered[k].data) << k;
  }
}

// The differing runs, shown as cartridge addresses, the first four of them.
TEST(CliCompare, CountsBytesAndNamesTheFirstRuns) {
  std::vector<uint8_t> a(SAVE_SIZE, 0), b(SAVE_SIZE, 0);
  EXPECT_EQ(Compare(a.data(), b.data()).count, 0);
  for (int at : {0, 1, 0x10, 0x20, 0x21, 0x22, 0x30, 0x1FFF}) b[at] = 1;
  Differences d = Compare(a.data(), b.data());
  EXPECT_EQ(d.count, 8);
  EXPECT_EQ(d.ranges, "0x6000-0x6001, 0x6010, 0x6020-0x6022, 0x6030, ...");
}

// The language comes from the locale variables, as the C library reads them.
TEST(CliConsole, LanguageFollowsTheLocaleVariables) {
  struct Case {
    const char *lcAll, *lcMessages, *lang;
    CliLanguage language;
  };
  for (const Case &c : {Case{"zh_CN.UTF-8", "", "", LANGUAGE_CHINESE}, Case{"", "zh_TW", "C", LANGUAGE_CHINESE},
                        Case{"C", "", "zh_CN.UTF-8", LANGUAGE_ENGLISH}, Case{"", "", "de_DE.UTF-8", LANGUAGE_ENGLISH},
                        Case{"", "", "", LANGUAGE_ENGLISH}}) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LC_MESSAGES", c.lcMessages, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(SystemConsole().language, c.language) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
}

}  // namespace
