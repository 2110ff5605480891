// Backups onto a disk with room for one: the first fits, every later one
// fails with the disk-full cause, and the first file stays as it was with
// nothing else left on the disk. The disk is drive T:, a 12 KiB tmpfs that
// scripts/full-disk.sh mounts before this test and removes after it.
#include <string>
#include <vector>

#include "command_fixture.h"
#include "save/save.h"
#include "ui/save_commands.h"
#include "dumper/dumper.h"

namespace {

const char kDrive[] = "T:";

std::string OnDisk(const std::string &name) { return std::string(kDrive) + "\\" + name; }

class FullDisk : public SaveCommand {
 protected:
  void TearDown() override {
    std::string history = OnDisk("appdata\\Brannox\\history");
    for (const std::string &name : FolderEntries(history)) DeleteFileA((history + "\\" + name).c_str());
    for (const char *folder : {"appdata\\Brannox\\history", "appdata\\Brannox", "appdata"})
      RemoveDirectoryA(OnDisk(folder).c_str());
    for (const std::string &name : FolderEntries(kDrive)) DeleteFileA(OnDisk(name).c_str());
    SaveCommand::TearDown();
  }
};

TEST_F(FullDisk, SecondBackupFailsAndKeepsTheFirst) {
  if (GetDriveTypeA(OnDisk("").c_str()) == DRIVE_NO_ROOT_DIR)
    GTEST_SKIP() << "no drive T: (scripts/full-disk.sh could not mount its tmpfs here)";
  ASSERT_TRUE(FolderEntries(kDrive).empty()) << "the disk is not fresh";
  AddDumper();
  std::string first = OnDisk("first.sav");
  ExpectBoxes(Run(BackupSave, first), {Message(kMsgBackupDone)});
  std::vector<unsigned char> firstBytes;
  ASSERT_TRUE(ReadBytes(first, &firstBytes));
  ASSERT_EQ(firstBytes, sim_->Save(0));

  // The cartridge moves on, so a later backup would differ from the first.
  std::vector<unsigned char> later = FileImage();
  sim_->setSave(0, later.data(), (int)later.size());
  for (const char *name : {"first.sav", "second.sav"}) {
    std::string path = OnDisk(name);
    SCOPED_TRACE(path);
    ExpectBoxes(Run(BackupSave, path), {FileError("访问 " + path + " 时磁盘已满。")});
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(ReadBytes(first, &bytes));
    EXPECT_EQ(bytes, firstBytes);
    EXPECT_EQ(FolderEntries(kDrive), std::vector<std::string>{"first.sav"});
  }
}

// The cartridge's save must be kept before a write, and the disk of the
// history folder is full: the stop message, and not one write request.
TEST_F(FullDisk, WriteWhoseSaveCannotBeKeptWritesNothing) {
  if (GetDriveTypeA(OnDisk("").c_str()) == DRIVE_NO_ROOT_DIR)
    GTEST_SKIP() << "no drive T: (scripts/full-disk.sh could not mount its tmpfs here)";
  ASSERT_TRUE(FolderEntries(kDrive).empty()) << "the disk is not fresh";
  AddDumper();
  ExpectBoxes(Run(BackupSave, OnDisk("first.sav")), {Message(kMsgBackupDone)});  // fills it
  std::vector<unsigned char> before = sim_->Save(0);
  std::string path = Path("game.sav");
  WriteBytes(path, FileImage());
  SetEnvironmentVariableA("LOCALAPPDATA", OnDisk("appdata").c_str());

  ExpectBoxes(Run(WriteSave, path, {IDOK, IDYES}),
              {FirstQuestion(), SecondQuestion(), FileError(kMsgHistoryFailed)});
  EXPECT_EQ(sim_->Save(0), before);
  for (const sim_request &r : sim_->VendorLog(0))
    EXPECT_FALSE(r.request == REQ_WRITE_MEMORY && r.length > 1) << "a chunk was written";
  EXPECT_TRUE(FolderEntries(OnDisk("appdata\\Brannox\\history")).empty()) << "no half-written kept save";
}

}  // namespace
