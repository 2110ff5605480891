// The kept saves on Linux: where the folder is, storing an entry safely and
// never over another, the record of what went over it, and the listing.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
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

// The clock going back (summer time ending, a clock put right) must not make
// an older entry the newest: undo takes the first one listed.
TEST_F(History, ListingFollowsTheOrderOfKeepingNotTheClock) {
  std::string first = Store(Image(1), "/a.sav", Noon());
  std::string hourBack = Store(Image(2), "/b.sav", Noon() - 3600);
  std::string monthBack = Store(Image(3), "/c.sav", Noon() - 30 * 86400);
  std::string sameSecond = Store(Image(4), "/d.sav", Noon());  // "_2" beside the first
  // Kept by an older version, without a record: after the recorded ones,
  // newest name first, however late their names are.
  std::ofstream(Folder() + "/20301231-235959-before-write.sav") << "x";
  std::ofstream(Folder() + "/20200101-000000-before-write.sav") << "x";

  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Folder(), &listed).problem, SAVE_FILE_OK);
  std::vector<std::string> paths, over;
  for (const HistoryEntry &e : listed) {
    paths.push_back(e.path);
    over.push_back(e.writtenOver);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{sameSecond, monthBack, hourBack, first,
                                             Folder() + "/20301231-235959-before-write.sav",
                                             Folder() + "/20200101-000000-before-write.sav"}));
  EXPECT_EQ(over, (std::vector<std::string>{"/d.sav", "/c.sav", "/b.sav", "/a.sav", "", ""}));
}

struct ListCase {
  const char *name;
  void (*place)(const std::string &folder);  // puts what the history folder's name holds
  SaveFileProblem problem;
  long osError;
  bool asUser;  // root reads any folder
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

class HistoryListing : public History, public ::testing::WithParamInterface<ListCase> {};

// A history that cannot be read is told as such, not as "no kept saves".
TEST_P(HistoryListing, TellsAFolderThatCannotBeRead) {
  const ListCase &c = GetParam();
  if (c.asUser && geteuid() == 0) GTEST_SKIP() << "running as root, which reads any folder: not tested";
  c.place(Folder());
  std::vector<HistoryEntry> listed(1);
  listed[0].path = "stale";
  SaveFileResult result = ListHistory(Folder(), &listed);
  chmod(Folder().c_str(), 0700);
  EXPECT_EQ(result.problem, c.problem);
  EXPECT_EQ(result.osError, c.osError);
  EXPECT_TRUE(listed.empty());
}

void WithEntry(const std::string &folder) {
  MakeFolders(folder);
  std::ofstream(folder + "/20261215-104500-before-write.sav") << "x";
}

INSTANTIATE_TEST_SUITE_P(
    Places, HistoryListing,
    ::testing::Values(
        ListCase{"Missing", [](const std::string &) {}, SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false},
        ListCase{"FileInItsPlace",
                 [](const std::string &folder) {
                   MakeFolders(folder.substr(0, folder.rfind('/')));
                   std::ofstream(folder) << "not a folder";
                 },
                 SAVE_FILE_BAD_PATH, ENOTDIR, false},
        ListCase{"FileAboveIt",
                 [](const std::string &folder) {
                   std::string above = folder.substr(0, folder.rfind('/'));
                   MakeFolders(above.substr(0, above.rfind('/')));
                   std::ofstream(above) << "not a folder";
                 },
                 SAVE_FILE_BAD_PATH, ENOTDIR, false},
        ListCase{"IndexIsAFolder",
                 [](const std::string &folder) {
                   WithEntry(folder);
                   mkdir((folder + "/history.txt").c_str(), 0700);
                 },
                 SAVE_FILE_BAD_PATH, EISDIR, false},
        ListCase{"Unreadable",
                 [](const std::string &folder) {
                   WithEntry(folder);
                   chmod(folder.c_str(), 0300);
                 },
                 SAVE_FILE_ACCESS_DENIED, EACCES, true},
        ListCase{"IndexUnreadable",
                 [](const std::string &folder) {
                   WithEntry(folder);
                   std::ofstream(folder + "/history.txt") << "20261215-104500-before-write.sav\t/a.sav\n";
                   chmod((folder + "/history.txt").c_str(), 0200);
                 },
                 SAVE_FILE_ACCESS_DENIED, EACCES, true}),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

std::string Index(const std::string &folder) {
  std::ifstream file(folder + "/history.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A crash or a full disk cut the last record short: the next record must
// start on a line of its own instead of running into it.
TEST_F(History, RecordAfterALineCutShortStartsItsOwnLine) {
  std::string first = Store(Image(1), "/a.sav", Noon());
  std::ofstream(Folder() + "/history.txt", std::ios::app) << "20261215-104501-before-wr";
  std::string second = Store(Image(2), "/b.sav", Noon() + 2);

  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Folder(), &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, second);
  EXPECT_EQ(listed[0].writtenOver, "/b.sav");
  EXPECT_EQ(listed[1].writtenOver, "/a.sav");
  std::string index = Index(Folder());
  EXPECT_EQ(index.substr(index.rfind('\n', index.size() - 2) + 1), "20261215-104502-before-write.sav\t/b.sav\n");
}

// Each kind of record keeps the name and the file first, where an older
// Brannox reads them (it takes the rest of the line for the file), and only
// appends its mark; the listing reads the kinds back, marks what undo wrote
// back in full, and names the entry undo takes next.
TEST_F(History, RecordsAppendTheirMarksAfterTheOlderFields) {
  std::string names[6];
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(KeepHistoryEntry(Image(i).data(), Noon() + i, &names[i]).ok());
  ASSERT_TRUE(RecordHistoryEntry(names[0], "/a.sav", false, HISTORY_WRITE).ok());
  ASSERT_TRUE(RecordHistoryEntry(names[1], "/b.sav", false, HISTORY_WRITE).ok());
  ASSERT_TRUE(RecordHistoryEntry(names[2], "/c.sav", false, HISTORY_NOT_WRITTEN).ok());
  // undo of b's entry, read back equal; then an undo of a's that was cut short.
  ASSERT_TRUE(RecordHistoryEntry(names[3], names[1].c_str(), true, HISTORY_UNDO, names[1]).ok());
  ASSERT_TRUE(RecordHistoryEntry(names[3], names[1].c_str(), true, HISTORY_UNDO, names[1], true).ok());
  ASSERT_TRUE(RecordHistoryEntry(names[4], names[0].c_str(), true, HISTORY_UNDO, names[0]).ok());
  // names[5] is never recorded.
  EXPECT_EQ(Index(Folder()),
            "20261215-104500-before-write.sav\t/a.sav\n"
            "20261215-104501-before-write.sav\t/b.sav\n"
            "20261215-104502-before-write.sav\t/c.sav\tnot written\n"
            "20261215-104503-before-write.sav\t" + names[1] + "\tundo\t20261215-104501-before-write.sav\n"
            "20261215-104503-before-write.sav\t" + names[1] + "\tundo\t20261215-104501-before-write.sav\tdone\n"
            "20261215-104504-before-write.sav\t" + names[0] + "\tundo\t20261215-104500-before-write.sav\n");

  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Folder(), &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 6u);
  const std::string order[] = {names[4], names[3], names[2], names[1], names[0], names[5]};
  const HistoryKind kinds[] = {HISTORY_UNDO, HISTORY_UNDO, HISTORY_NOT_WRITTEN, HISTORY_WRITE, HISTORY_WRITE,
                               HISTORY_UNRECORDED};
  const char *const over[] = {"", "", "/c.sav", "/b.sav", "/a.sav", ""};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(listed[i].path, order[i]) << i;
    EXPECT_EQ(listed[i].kind, kinds[i]) << i;
    EXPECT_EQ(listed[i].undone, i == 3) << i << ": only b's entry was written back in full";
    if (*over[i] != '\0') {
      EXPECT_EQ(listed[i].writtenOver, over[i]) << i;
    }
  }
  EXPECT_EQ(listed[0].writtenOver, names[0]);
  EXPECT_EQ(listed[0].undoes, names[0]);
  EXPECT_EQ(listed[1].undoes, names[1]);
  EXPECT_EQ(NextToUndo(listed), 4) << "a's entry: its undo was cut short";
}

// A kept save the user writes back by hand (as the storage test's box
// advises) is a write like any other: its line carries the write mark, so
// that it is not read as an older version's undo, and undo takes it next.
TEST_F(History, AWriteOfAKeptSaveIsMarkedAsAWrite) {
  std::string a, b;
  ASSERT_TRUE(StoreHistoryEntry(Image(1).data(), "/x.sav", Noon(), &a).ok());
  ASSERT_TRUE(StoreHistoryEntry(Image(2).data(), a.c_str(), Noon() + 1, &b).ok());
  EXPECT_EQ(Index(Folder()), "20261215-104500-before-write.sav\t/x.sav\n"
                             "20261215-104501-before-write.sav\t" + a + "\twrite\n");
  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Folder(), &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, b);
  EXPECT_EQ(listed[0].kind, HISTORY_WRITE);
  EXPECT_EQ(listed[0].writtenOver, a);
  EXPECT_EQ(NextToUndo(listed), 0);
}

// history.txt as an older Brannox wrote it, and a mark this one does not
// know: the older records are writes, newest first, and the unknown one is
// listed but never undone.
TEST_F(History, OlderIndexIsReadAsWrites) {
  std::string a, b, c;
  ASSERT_TRUE(KeepHistoryEntry(Image(1).data(), Noon(), &a).ok());
  ASSERT_TRUE(KeepHistoryEntry(Image(2).data(), Noon() - 60, &b).ok());
  ASSERT_TRUE(KeepHistoryEntry(Image(3).data(), Noon() + 60, &c).ok());
  std::ofstream(Folder() + "/history.txt", std::ios::binary)
      << "20261215-104500-before-write.sav\t/a.sav\n"
      << "20261215-104400-before-write.sav\t/b.sav\n"
      << "20261215-104600-before-write.sav\t/c.sav\tsome later mark\n";
  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Folder(), &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].path, c);
  EXPECT_EQ(listed[1].path, b);
  EXPECT_EQ(listed[1].kind, HISTORY_WRITE);
  EXPECT_EQ(listed[1].writtenOver, "/b.sav");
  EXPECT_EQ(listed[2].kind, HISTORY_WRITE);
  EXPECT_EQ(listed[0].writtenOver, "/c.sav");
  EXPECT_NE(listed[0].kind, HISTORY_WRITE);
  EXPECT_EQ(NextToUndo(listed), 1);
}

// What undo takes next over indexes as this and older versions left them.
// Entries a..d are kept in that order; in the index {a}..{d} stand for their
// names and {F} for the folder. An older version's undo line names, with no
// mark, the entry it wrote back: that is an undo, never a write (and, not
// known to have read back, leaves that entry to be written back again).
struct UndoCase {
  const char *name;
  const char *index;
  char next;  // the entry undo takes, 0 for none
};

void PrintTo(const UndoCase &c, std::ostream *os) { *os << c.name; }

class NextUndo : public History, public ::testing::WithParamInterface<UndoCase> {
 protected:
  static std::string Name(char letter) {
    return "20261215-10450" + std::string(1, (char)('0' + letter - 'a')) + "-before-write.sav";
  }
  std::string Expand(std::string text) const {
    for (size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, Folder());
    for (char letter = 'a'; letter <= 'd'; ++letter)
      for (size_t at; (at = text.find(std::string("{") + letter + "}")) != std::string::npos;)
        text.replace(at, 3, Name(letter));
    return text;
  }
};

TEST_P(NextUndo, TakesTheNewestWriteNotUndone) {
  const UndoCase &c = GetParam();
  for (char letter = 'a'; letter <= 'd'; ++letter) {
    std::string entry;
    ASSERT_TRUE(KeepHistoryEntry(Image(letter).data(), Noon() + (letter - 'a'), &entry).ok());
    ASSERT_EQ(entry, Folder() + "/" + Name(letter));
  }
  std::ofstream(Folder() + "/history.txt", std::ios::binary) << Expand(c.index);
  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Folder(), &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 4u);
  int next = NextToUndo(listed);
  if (c.next == 0) {
    EXPECT_EQ(next, -1) << listed[next].path;
  } else {
    ASSERT_GE(next, 0);
    EXPECT_EQ(listed[next].path, Folder() + "/" + Name(c.next));
  }
  for (const HistoryEntry &e : listed) {
    if (e.kind == HISTORY_UNDO) {
      EXPECT_EQ(e.undoes.substr(0, Folder().size()), Folder()) << e.path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, NextUndo,
    ::testing::Values(
        UndoCase{"OlderWriteLines", "{a}\t/x.sav\n{b}\t/y.sav\n", 'b'},
        UndoCase{"OlderUndoLine", "{a}\t/x.sav\n{b}\t/y.sav\n{c}\t{F}/{b}\n", 'b'},
        UndoCase{"OlderUndoLineWithBackslashes", "{a}\t/x.sav\n{c}\t{F}\\{a}\n", 'a'},
        UndoCase{"UnrecordedNewerThanTheNewestRecord", "{a}\t/x.sav\n{b}\t/y.sav\tnot written\n", 'a'},
        UndoCase{"CrlfLineEnds",
                 "{a}\t/x.sav\r\n{b}\t/y.sav\r\n{c}\t{F}/{b}\tundo\t{b}\r\n{c}\t{F}/{b}\tundo\t{b}\tdone\r\n", 'a'},
        UndoCase{"ChainOfCompletedUndos",
                 "{a}\t/x.sav\n{b}\t/y.sav\n{c}\t{F}/{b}\tundo\t{b}\n{c}\t{F}/{b}\tundo\t{b}\tdone\n"
                 "{d}\t{F}/{a}\tundo\t{a}\n{d}\t{F}/{a}\tundo\t{a}\tdone\n",
                 0},
        UndoCase{"UnrecordedLeftWhenEveryWriteIsUndone",
                 "{a}\t/x.sav\n{c}\t{F}/{a}\tundo\t{a}\n{c}\t{F}/{a}\tundo\t{a}\tdone\n", 0},
        UndoCase{"KeptSaveWrittenBackByHand", "{a}\t/x.sav\n{b}\t{F}/{a}\twrite\n", 'b'},
        UndoCase{"TestByteLinesReadPast", "{a}\t/x.sav\ntest byte\t2026-12-15 10:45:09\t0x6000\t0x72\t0x73\n", 'a'}),
    [](const ::testing::TestParamInfo<UndoCase> &info) { return std::string(info.param.name); });

// A byte the storage test could not put back is recorded after the kept
// saves' lines and listed newest first; the listing of entries reads past it.
TEST_F(History, TestByteEventsAreListedAndReadPast) {
  std::string a = Store(Image(1), "/a.sav", Noon());
  ASSERT_TRUE(RecordTestByteEvent(Noon() + 5, 0x6000, 0x72, 0x73, false).ok());
  ASSERT_TRUE(RecordTestByteEvent(Noon() + 9, 0x6000, 0x00, 0x01, true).ok());
  std::string index = Index(Folder());
  EXPECT_NE(index.find("test byte\t2026-12-15 10:45:05\t0x6000\t0x72\t0x73\n"), std::string::npos) << index;
  std::vector<TestByteEvent> events;
  ASSERT_EQ(ListTestByteEvents(Folder(), &events).problem, SAVE_FILE_OK);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].when, "2026-12-15 10:45:09");
  EXPECT_TRUE(events[0].inDoubt);
  EXPECT_EQ(events[1].address, 0x6000);
  EXPECT_EQ(events[1].own, 0x72);
  EXPECT_EQ(events[1].left, 0x73);
  EXPECT_FALSE(events[1].inDoubt);
  std::vector<HistoryEntry> listed = ListHistory(Folder());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, a);
  EXPECT_EQ(NextToUndo(listed), 0);
}

// A record that does not fit is left out whole: the index keeps its old
// bytes, the entry is kept all the same, and the next record is whole.
TEST_F(History, RecordThatDoesNotFitIsLeftOutWhole) {
  ASSERT_EQ(MakeFolders(Folder()).problem, SAVE_FILE_OK);
  std::string old;
  for (int i = 0; old.size() < SAVE_SIZE + 1000; ++i) old += "kept-by-hand-" + std::to_string(i) + "\t/x.sav\n";
  std::ofstream(Folder() + "/history.txt", std::ios::binary) << old;
  // The file size limit stands in for a full disk: room for the 8 KiB entry,
  // not for the record.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  limit = saved;
  limit.rlim_cur = old.size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string cut = Store(Image(1), "/a.sav", Noon());
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(Bytes(cut), Image(1));
  EXPECT_EQ(Index(Folder()), old);

  std::string next = Store(Image(2), "/b.sav", Noon() + 1);
  EXPECT_EQ(Index(Folder()), old + "20261215-104501-before-write.sav\t/b.sav\n");
  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Folder(), &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, next);
  EXPECT_EQ(listed[1].path, cut);
  EXPECT_EQ(listed[1].writtenOver, "");
}

struct FolderCase {
  const char *name;
  const char *xdg;   // null: unset
  const char *home;  // null: unset
  std::string expected;  // "" : none
};

void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }

class HistoryFolder : public ::testing::TestWithParam<FolderCase> {};

// XDG_DATA_HOME when it is an absolute path, else ~/.local/share when HOME
// is one.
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
                      FolderCase{"HomeRelative", nullptr, "home/u", ""},
                      FolderCase{"HomeEmpty", nullptr, "", ""},
                      FolderCase{"BothRelative", "data", "home/u", ""},
                      FolderCase{"XdgWithHomeRelative", "/x/data", "home/u", "/x/data/brannox/history"},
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

struct PrepareCase {
  const char *name;
  void (*place)(const std::string &folder);
  SaveFileProblem problem;
  bool asUser;  // root writes into any folder
};

void PrintTo(const PrepareCase &c, std::ostream *os) { *os << c.name; }

class HistoryPrepare : public History, public ::testing::WithParamInterface<PrepareCase> {};

// A folder that cannot take an entry is found before the dumper is asked for
// anything; a good one is made and left as it was found.
TEST_P(HistoryPrepare, FindsAFolderThatCannotTakeAnEntry) {
  const PrepareCase &c = GetParam();
  if (c.asUser && geteuid() == 0) GTEST_SKIP() << "running as root, which writes into any folder: not tested";
  c.place(Folder());
  std::string folder;
  SaveFileResult result = PrepareHistoryFolder(&folder);
  chmod(Folder().c_str(), 0700);
  EXPECT_EQ(result.problem, c.problem);
  EXPECT_EQ(folder, Folder());
  if (result.ok()) {
    struct stat st;
    ASSERT_EQ(stat(Folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    std::vector<std::string> names;
    ASSERT_EQ(FolderFileNames(Folder(), &names).problem, SAVE_FILE_OK);
    EXPECT_TRUE(names.empty()) << "the probe is left: " << names[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, HistoryPrepare,
    ::testing::Values(PrepareCase{"Missing", [](const std::string &) {}, SAVE_FILE_OK, false},
                      PrepareCase{"Existing", [](const std::string &f) { MakeFolders(f); }, SAVE_FILE_OK, false},
                      PrepareCase{"FileInItsPlace",
                                  [](const std::string &folder) {
                                    MakeFolders(folder.substr(0, folder.rfind('/')));
                                    std::ofstream(folder) << "not a folder";
                                  },
                                  SAVE_FILE_BAD_PATH, false},
                      PrepareCase{"ReadOnly",
                                  [](const std::string &folder) {
                                    MakeFolders(folder);
                                    chmod(folder.c_str(), 0500);
                                  },
                                  SAVE_FILE_ACCESS_DENIED, true}),
    [](const ::testing::TestParamInfo<PrepareCase> &info) { return std::string(info.param.name); });

}  // namespace
