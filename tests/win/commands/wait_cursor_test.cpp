// The wait cursor of the commands: shown for every request to the dumper,
// and the cursor from before is back on every way out of the command, also
// when the dispatch guard reports a file error.
#include "command_fixture.h"
#include "ui/save_commands.h"

namespace {

// One way out of a command, as a row of the table below: the members up to answers set the scene,
// lastMessage and requests say what must be seen afterwards.
struct WayOut {
  const char *name;
  Command command;
  bool dumper;
  void (*config)(sim_device_config *);
  // The test creates a file for a write with kGoodFile and for kFile8191. A backup with kGoodFile
  // starts with nothing at the path.
  enum { kGoodFile, kNoFile, kFile8191, kEmptyPath, kNoFolder } file;
  std::vector<int> answers;
  const char *lastMessage;  // null: a file error (stop icon) or no message
  bool requests;            // the command talks to the dumper
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const WayOut &w, std::ostream *os) { *os << w.name; }

void IgnoresWrites(sim_device_config *c) { c->save_writable = 0; }
void ImageReadStalls(sim_device_config *c) {
  c->fault = SIM_FAULT_STALL;
  c->fault_at = 10;
}

class WaitCursor : public SaveCommand, public ::testing::WithParamInterface<WayOut> {};

TEST_P(WaitCursor, ShowsForEveryRequestAndGoesOnEveryWayOut) {
  const WayOut &w = GetParam();
  if (w.dumper) AddDumper(w.config);
  std::string path = Path("game.sav");
  if (w.file == WayOut::kGoodFile && w.command == WriteSave) WriteBytes(path, FileImage());
  if (w.file == WayOut::kFile8191) WriteBytes(path, std::vector<unsigned char>(8191, 0x11));
  if (w.file == WayOut::kEmptyPath) path = "";
  if (w.file == WayOut::kNoFolder) path = Path("missing\\game.sav");

  HCURSOR before = ShowStartCursor();
  std::vector<winkit::BoxInfo> boxes;
  {
    // Lives only in this block, so it is gone before the cursor is compared with the one from
    // before the command.
    WaitCursorWatch watch(sim_);
    boxes = Run(w.command, path, w.answers);
    // Checked both ways: a row that must stay off the dumper fails on a single request, and where
    // requests are expected the next check cannot pass for lack of them.
    EXPECT_EQ(watch.requests() > 0, w.requests) << watch.requests() << " requests";
    EXPECT_EQ(watch.withoutWait(), 0);
  }
  EXPECT_EQ(GetCursor(), before);

  ASSERT_FALSE(boxes.empty());
  // Compares pointers, not text: the constant only marks the row, and the expected text comes from
  // WriteDone().
  if (w.lastMessage == kMsgWriteDone) {
    EXPECT_EQ(boxes.back().text, WriteDone().text);
  } else if (w.lastMessage != nullptr) {
    EXPECT_EQ(boxes.back().text, w.lastMessage);
  } else if (w.file != WayOut::kGoodFile) {
    // Reached by WriteFileMissing and BackupFolderMissing. WriteCancelled and
    // WriteNoAtSecondQuestion also have a null lastMessage, but with a good file, so their last
    // box is not checked.
    EXPECT_EQ(boxes.back().icon, winkit::BoxIcon::Stop) << "a file error";
  }
}

INSTANTIATE_TEST_SUITE_P(
    SaveCommand, WaitCursor,
    ::testing::Values(
        WayOut{"WriteCancelled", WriteSave, true, nullptr, WayOut::kGoodFile, {IDCANCEL}, nullptr, false},
        WayOut{"WriteWithoutDumper", WriteSave, false, nullptr, WayOut::kGoodFile, {IDOK}, kMsgNoDumper, false},
        WayOut{"WriteEmptyPath", WriteSave, true, nullptr, WayOut::kEmptyPath, {IDOK}, kMsgNoWriteFile, true},
        WayOut{"WriteNoSaveMemory", WriteSave, true, IgnoresWrites, WayOut::kGoodFile, {IDOK}, kMsgNoSaveMemory,
               true},
        WayOut{"WriteNoAtSecondQuestion", WriteSave, true, nullptr, WayOut::kGoodFile, {IDOK, IDNO}, nullptr,
               true},
        WayOut{"WriteWrongSize", WriteSave, true, nullptr, WayOut::kFile8191, {IDOK, IDYES}, kMsgWrongSize, true},
        WayOut{"WriteFileMissing", WriteSave, true, nullptr, WayOut::kNoFile, {IDOK, IDYES}, nullptr, true},
        WayOut{"WriteDone", WriteSave, true, nullptr, WayOut::kGoodFile, {IDOK, IDYES}, kMsgWriteDone, true},
        WayOut{"BackupWithoutDumper", BackupSave, false, nullptr, WayOut::kGoodFile, {}, kMsgNoDumper, false},
        WayOut{"BackupReadStalls", BackupSave, true, ImageReadStalls, WayOut::kGoodFile, {}, kMsgReadFailed, true},
        WayOut{"BackupFolderMissing", BackupSave, true, nullptr, WayOut::kNoFolder, {}, nullptr, true},
        WayOut{"BackupDone", BackupSave, true, nullptr, WayOut::kGoodFile, {}, kMsgBackupDone, true}),
    [](const ::testing::TestParamInfo<WayOut> &info) { return std::string(info.param.name); });

}  // namespace
