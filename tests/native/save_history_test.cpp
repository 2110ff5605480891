// The kept saves on Linux: where the folder is, storing an entry safely and
// never over another, the record of what went over it, and the listing.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "save/save_history.h"
#include "tests/native/scratch_folder.h"

namespace {

std::vector<unsigned char> Image(unsigned char seed) {
  std::vector<unsigned char> bytes(SAVE_SIZE);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 5 + seed);
  return bytes;
}

// 2026-12-15 10:45:00 in the test's time zone.
time_t Noon() {
  struct tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 10;
  t.tm_min = 45;
  t.tm_isdst = -1;
  return mktime(&t);
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.dir().empty());
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("XDG_DATA_HOME", scratch_.Path("data").c_str(), 1);
  }
  void TearDown() override { system(("rm -rf " + scratch_.Path("data") + " " + scratch_.Path("home")).c_str()); }

  std::string Folder() const { return scratch_.Path("data") + "/brannox/history"; }
  std::vector<unsigned char> Bytes(const std::string &path) const {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
  }
  std::string Store(const std::vector<unsigned char> &image, const char *from, time_t when,
                    SaveFileProblem expected = SAVE_FILE_OK) {
    std::string entry;
    EXPECT_EQ(StoreHistoryEntry(image.data(), from, when, &entry).problem, expected) << entry;
    return entry;
  }

  ScratchFolder scratch_;
};

TEST_F(History, MissingFolderIsMadeAndTheEntryRecordsWhatWentOverIt) {
  std::vector<unsigned char> image = Image(1);
  std::string entry = Store(image, "/games/zelda.sav", Noon());
  EXPECT_EQ(entry, Folder() + "/20261215-104500-before-write.sav");
  EXPECT_EQ(Bytes(entry), image);
  struct stat st;
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "made private, as the data folders are";

  std::vector<HistoryEntry> listed = ListHistory(Folder());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, entry);
  EXPECT_EQ(listed[0].when, "2026-12-15 10:45:00");
  EXPECT_EQ(listed[0].size, SAVE_SIZE);
  EXPECT_EQ(listed[0].writtenOver, "/games/zelda.sav");
}

// Writes in one second get their own names, in order; none replaces another.
TEST_F(History, TwoWritesInOneSecondKeepBoth) {
  std::string first = Store(Image(1), "/a.sav", Noon());
  std::string second = Store(Image(2), "/b.sav", Noon());
  std::string later = Store(Image(3), "/c.sav", Noon() + 1);
  EXPECT_EQ(second, Folder() + "/20261215-104500-before-write_2.sav");
  EXPECT_EQ(Bytes(first), Image(1));
  EXPECT_EQ(Bytes(second), Image(2));

  std::vector<HistoryEntry> listed = ListHistory(Folder());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].path, later);
  EXPECT_EQ(listed[1].path, second);
  EXPECT_EQ(listed[2].path, first);
  EXPECT_EQ(listed[1].writtenOver, "/b.sav");
  EXPECT_EQ(listed[2].writtenOver, "/a.sav");
}

// The listing orders by time and then by sequence as a number, and skips
// what is not an entry; an entry whose record was lost still shows.
TEST_F(History, ListingIsNewestFirstAndSkipsOtherFiles) {
  ASSERT_EQ(MakeFolders(Folder()).problem, SAVE_FILE_OK);
  std::vector<std::string> names = {"20261215-104500-before-write.sav", "20261215-104500-before-write_9.sav",
                                    "20261215-104500-before-write_10.sav", "20251231-235959-before-write.sav",
                                    "20261215-104500-before-write_1.sav", "notes.sav", "history.txt.bak",
                                    "2026121-104500-before-write.sav", ".brannox-abc123"};
  for (const std::string &name : names) std::ofstream(Folder() + "/" + name) << "x";
  std::vector<std::string> order;
  for (const HistoryEntry &e : ListHistory(Folder())) {
    order.push_back(e.path.substr(Folder().size() + 1));
    EXPECT_EQ(e.writtenOver, "");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"20261215-104500-before-write_10.sav",
                                             "20261215-104500-before-write_9.sav",
                                             "20261215-104500-before-write.sav",
                                             "20251231-235959-before-write.sav"}));
  EXPECT_TRUE(ListHistory(scratch_.Path("none")).empty());
}

struct FolderCase {
  const char *name;
  const char *xdg;   // null: unset
  const char *home;  // null: unset
  std::string expected;  // "" : none
};

void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }

class HistoryFolder : public ::testing::TestWithParam<FolderCase> {};

// XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
TEST_P(HistoryFolder, FollowsTheEnvironment) {
  const FolderCase &c = GetParam();
  if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1); else unsetenv("XDG_DATA_HOME");
  if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
  std::string folder;
  EXPECT_EQ(HistoryFolderPath(&folder), !c.expected.empty());
  if (!c.expected.empty()) {
    EXPECT_EQ(folder, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, HistoryFolder,
    ::testing::Values(FolderCase{"Xdg", "/x/data", "/home/u", "/x/data/brannox/history"},
                      FolderCase{"XdgUnset", nullptr, "/home/u", "/home/u/.local/share/brannox/history"},
                      FolderCase{"XdgEmpty", "", "/home/u", "/home/u/.local/share/brannox/history"},
                      FolderCase{"XdgRelative", "data", "/home/u", "/home/u/.local/share/brannox/history"},
                      FolderCase{"Nothing", nullptr, nullptr, ""}),
    [](const ::testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

// A folder that cannot be made or written: the entry is not stored, no
// temporary file is left, and the problem says so.
TEST_F(History, FolderThatCannotBeMadeStoresNothing) {
  ASSERT_EQ(mkdir(scratch_.Path("data").c_str(), 0700), 0);
  std::ofstream(scratch_.Path("data") + "/brannox") << "a file where the folder belongs";
  Store(Image(1), "/a.sav", Noon(), SAVE_FILE_BAD_PATH);
  EXPECT_FALSE(ListHistory(Folder()).size());
}

TEST_F(History, FolderWithoutWriteAccessStoresNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ASSERT_EQ(MakeFolders(Folder()).problem, SAVE_FILE_OK);
  ASSERT_EQ(chmod(Folder().c_str(), 0500), 0);
  Store(Image(1), "/a.sav", Noon(), SAVE_FILE_ACCESS_DENIED);
  chmod(Folder().c_str(), 0700);
  EXPECT_TRUE(ListHistory(Folder()).empty());
}

}  // namespace
