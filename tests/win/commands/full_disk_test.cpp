// Backups onto a disk with room for one: the first fits, every later one
// fails with the disk-full cause, and the first file stays as it was with
// nothing else left on the disk. The disk is drive T:, a 12 KiB tmpfs that
// scripts/full-disk.sh mounts before this test and removes after it.
#include <string>
#include <vector>

#include "command_fixture.h"
#include "save/save.h"
#include "save/save_commands.h"

namespace {

const char kDrive[] = "T:";

std::string OnDisk(const std::string &name) { return std::string(kDrive) + "\\" + name; }

class FullDisk : public SaveCommand {
 protected:
  void TearDown() override {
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

}  // namespace
