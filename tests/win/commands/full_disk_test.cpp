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

const char kDrive[] = "T:\\";

class FullDisk : public SaveCommand {
 protected:
  void TearDown() override {
    for (const std::string &name : Entries()) DeleteFileA((std::string(kDrive) + name).c_str());
    SaveCommand::TearDown();
  }

  static std::vector<std::string> Entries() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(kDrive) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }
};

TEST_F(FullDisk, SecondBackupFailsAndKeepsTheFirst) {
  if (GetDriveTypeA(kDrive) == DRIVE_NO_ROOT_DIR)
    GTEST_SKIP() << "no drive T: (scripts/full-disk.sh could not mount its tmpfs here)";
  ASSERT_TRUE(Entries().empty()) << "the disk is not fresh";
  AddDumper();
  std::string first = std::string(kDrive) + "first.sav";
  ExpectBoxes(Run(BackupSave, first), {Message(kMsgBackupDone)});
  std::vector<unsigned char> firstBytes;
  ASSERT_TRUE(ReadBytes(first, &firstBytes));
  ASSERT_EQ(firstBytes, sim_->Save(0));

  // The cartridge moves on, so a later backup would differ from the first.
  std::vector<unsigned char> later = FileImage();
  sim_->setSave(0, later.data(), (int)later.size());
  for (const char *name : {"first.sav", "second.sav"}) {
    std::string path = std::string(kDrive) + name;
    SCOPED_TRACE(path);
    ExpectBoxes(Run(BackupSave, path), {FileError("访问 " + path + " 时磁盘已满。")});
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(ReadBytes(first, &bytes));
    EXPECT_EQ(bytes, firstBytes);
    EXPECT_EQ(Entries(), std::vector<std::string>{"first.sav"});
  }
}

}  // namespace
