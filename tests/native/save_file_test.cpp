// The .sav file on Linux: whole reads, and replacements that leave the old
// file or the whole new one and never a temporary file behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "save/save_file.h"
#include "tests/native/scratch_folder.h"

namespace {

// Tests compare Entries() with exact lists, which works because gtest builds a new fixture, and
// with it a new ScratchFolder, for each test.
class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.dir().empty());
    // Steps of 7 run through all 256 byte values before repeating, so the image is neither blank
    // nor one repeated byte: it starts 1, 8, 15, and image_[37] wraps from 260 to 4.
    for (int i = 0; i < SAVE_SIZE; ++i) image_[i] = (unsigned char)(i * 7 + 1);
  }
  std::string Path(const std::string &name) const { return folder_.Path(name); }
  void Put(const std::string &name, const std::vector<unsigned char> &bytes) const { folder_.Put(name, bytes); }
  std::vector<unsigned char> Get(const std::string &name) const { return folder_.Get(name); }
  std::vector<std::string> Entries() const { return folder_.Entries(); }
  std::vector<unsigned char> Image() const { return std::vector<unsigned char>(image_, image_ + SAVE_SIZE); }

  ScratchFolder folder_;
  SaveImage image_;
};

TEST_F(SaveFile, ReadsExactlyAWholeSave) {
  Put("good.sav", Image());
  Put("short.sav", std::vector<unsigned char>(SAVE_SIZE - 1, 1));
  Put("long.sav", std::vector<unsigned char>(SAVE_SIZE + 1, 1));
  mkdir(Path("folder.sav").c_str(), 0755);
  struct Case {
    const char *name;
    SaveFileProblem problem;
  };
  // A missing parent folder counts as not found when reading; the same path given to
  // ReplaceSaveFile is a bad path, as tested further down.
  for (const Case &c : {Case{"good.sav", SAVE_FILE_OK}, Case{"short.sav", SAVE_FILE_WRONG_SIZE},
                        Case{"long.sav", SAVE_FILE_WRONG_SIZE}, Case{"none.sav", SAVE_FILE_NOT_FOUND},
                        Case{"folder.sav", SAVE_FILE_ACCESS_DENIED}, Case{"none/x.sav", SAVE_FILE_NOT_FOUND}}) {
    SaveImage read;
    // Cleared for each case, so that bytes left from an earlier read cannot pass for this one's.
    // The image starts with 1, so a buffer left at zero fails the comparison.
    memset(read, 0, sizeof read);
    SaveFileResult result = ReadSaveFile(Path(c.name).c_str(), read);
    EXPECT_EQ(result.problem, c.problem) << c.name;
    if (c.problem == SAVE_FILE_OK) {
      EXPECT_EQ(std::vector<unsigned char>(read, read + SAVE_SIZE), Image());
    }
  }
}

TEST_F(SaveFile, ReplacesOnlyWhenAsked) {
  // The old file is 100 bytes, not a valid save: replacing does not depend on what was there.
  std::vector<unsigned char> earlier(100, 0x5A);
  Put("old.sav", earlier);
  SaveFileResult kept = ReplaceSaveFile(Path("old.sav").c_str(), image_, /*replaceExisting=*/false);
  EXPECT_EQ(kept.problem, SAVE_FILE_EXISTS);
  EXPECT_EQ(Get("old.sav"), earlier);
  EXPECT_EQ(Entries(), std::vector<std::string>{"old.sav"});

  EXPECT_TRUE(ReplaceSaveFile(Path("old.sav").c_str(), image_, true).ok());
  EXPECT_EQ(Get("old.sav"), Image());
  EXPECT_TRUE(ReplaceSaveFile(Path("new.sav").c_str(), image_, false).ok());
  EXPECT_EQ(Get("new.sav"), Image());
  EXPECT_EQ(Entries().size(), 2u) << "no temporary file left";
}

// A new backup gets the usual mode, a replaced one keeps the mode it had.
TEST_F(SaveFile, ModeOfTheNewFile) {
  // The umask belongs to the whole process. It is fixed at 022 so that the expected mode is known,
  // 0666 less 022 being 0644, and put back before the first ASSERT, which could leave the test
  // early.
  mode_t mask = umask(022);
  EXPECT_TRUE(ReplaceSaveFile(Path("new.sav").c_str(), image_, false).ok());
  Put("private.sav", {1});
  // Set after Put, so the umask plays no part. 0600 differs from the 0644 of a new file, so a
  // replacement that lost the old mode would show.
  chmod(Path("private.sav").c_str(), 0600);
  EXPECT_TRUE(ReplaceSaveFile(Path("private.sav").c_str(), image_, true).ok());
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(Path("new.sav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(Path("private.sav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SaveFile, FailedReplaceLeavesNothingBehind) {
  // Three targets that cannot be written: a folder in the file's place, a parent that does not
  // exist, and a parent that is a regular file.
  mkdir(Path("folder.sav").c_str(), 0755);
  EXPECT_EQ(ReplaceSaveFile(Path("folder.sav").c_str(), image_, true).problem, SAVE_FILE_ACCESS_DENIED);
  EXPECT_EQ(ReplaceSaveFile(Path("none/x.sav").c_str(), image_, true).problem, SAVE_FILE_BAD_PATH);
  Put("file", {1});
  EXPECT_EQ(ReplaceSaveFile(Path("file/x.sav").c_str(), image_, true).problem, SAVE_FILE_BAD_PATH);
  std::vector<std::string> names = Entries();
  // Folder listings come in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "folder.sav"}));
}

}  // namespace
