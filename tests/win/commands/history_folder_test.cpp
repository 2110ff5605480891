// The history folder under profile names that an ANSI path cannot carry: a
// character outside the ANSI code page, or a double-byte one whose second
// byte is the byte of '\'. The folder is found, made, given an entry and
// listed back through the wide calls, and every path comes back in UTF-8.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "save/save_history.h"
#include "tests/winkit/winkit.h"

namespace {

std::string Utf8(const std::wstring &text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string utf8(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &utf8[0], length, nullptr, nullptr);
  return utf8;
}

std::wstring Wide(const std::string &utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], length);
  return wide;
}

// text in the ANSI code page; *lost when a character has no place in it.
std::string Ansi(const std::wstring &text, bool *lost) {
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, &usedDefault);
  std::string ansi(length, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), &ansi[0], length, nullptr, &usedDefault);
  *lost = usedDefault != FALSE;
  return ansi;
}

std::vector<unsigned char> Bytes(const std::wstring &path) {
  std::vector<unsigned char> bytes;
  if (FILE *file = _wfopen(path.c_str(), L"rb")) {
    int c;
    while ((c = fgetc(file)) != EOF) bytes.push_back((unsigned char)c);
    fclose(file);
  }
  return bytes;
}

bool IsFolder(const std::wstring &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A scratch "profile" in the temporary folder, named with part, and
// LOCALAPPDATA pointed into it; all of it put back at the end.
class HistoryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t value[4096];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, 4096);
    hadLocal_ = length > 0 && length < 4096;
    if (hadLocal_) oldLocal_ = value;
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    oldDirectory_ = here;
  }
  void TearDown() override {
    SetCurrentDirectoryW(oldDirectory_.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", hadLocal_ ? oldLocal_.c_str() : nullptr);
    if (!profile_.empty()) winkit::RemoveTree(profile_);
  }

  // The profile's local application data folder, not yet made.
  std::wstring UseProfile(const std::wstring &part) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    profile_ = std::wstring(temp) + L"brannox-" + std::to_wstring(GetCurrentProcessId()) + L"-" + part;
    winkit::RemoveTree(profile_);  // an earlier run's, of a process with the same id
    std::wstring local = profile_ + L"\\AppData\\Local";
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
    return local;
  }

  std::wstring profile_, oldLocal_, oldDirectory_;
  bool hadLocal_ = false;
};

struct NameCase {
  const char *name;
  const wchar_t *part;  // in the profile folder's name
  bool outsideAnsi;     // else a double-byte character with 0x5C for its second byte
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class ProfileName : public HistoryFolder, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProfileName, HistoryFolderIsMadeStoredIntoAndListedBack) {
  const NameCase &c = GetParam();
  bool lost = false;
  std::string ansi = Ansi(c.part, &lost);
  if (c.outsideAnsi)
    ASSERT_TRUE(lost) << "code page " << GetACP() << " holds the name: the test would not test";
  else
    ASSERT_TRUE(!lost && ansi.find('\\') != std::string::npos)
        << "code page " << GetACP() << " gives the name no 0x5C byte: the test would not test";

  std::wstring local = UseProfile(c.part);
  std::string folder;
  ASSERT_EQ(FindHistoryFolder(&folder, /*create=*/true).problem, SAVE_FILE_OK) << folder;
  EXPECT_EQ(folder, Utf8(local) + "\\Brannox\\history");
  EXPECT_TRUE(IsFolder(Wide(folder)));
  EXPECT_TRUE(IsFolder(local + L"\\Brannox\\history"));
  ASSERT_EQ(PrepareHistoryFolder(&folder).problem, SAVE_FILE_OK) << folder;

  // Written from a file named relative to a current folder of the same name.
  ASSERT_TRUE(SetCurrentDirectoryW(profile_.c_str()));
  std::vector<unsigned char> image(SAVE_SIZE);
  for (size_t i = 0; i < image.size(); ++i) image[i] = (unsigned char)(i * 7 + 3);
  std::string entry;
  ASSERT_EQ(StoreHistoryEntry(image.data(), "game.sav", 1765795500, &entry).problem, SAVE_FILE_OK) << entry;
  EXPECT_EQ(entry.compare(0, folder.size() + 1, folder + "\\"), 0) << entry;
  EXPECT_EQ(Bytes(Wide(entry)), image);

  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(folder, &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, entry);
  EXPECT_EQ(listed[0].size, SAVE_SIZE);
  EXPECT_EQ(listed[0].writtenOver, Utf8(profile_) + "\\game.sav");
  SaveImage back;
  ASSERT_EQ(ReadSaveFile(listed[0].path.c_str(), back).problem, SAVE_FILE_OK);
  EXPECT_EQ(memcmp(back, image.data(), SAVE_SIZE), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileName,
    ::testing::Values(NameCase{"Thai", L"\u0e01\u0e32\u0e23", true},
                      // 乗 ends in 0x5C in code page 936, 表 in 932.
                      NameCase{"SecondByteBackslash", L"\u8868\u4e57", false}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

// No LOCALAPPDATA (a service, a trimmed environment): the system still
// knows the folder.
TEST_F(HistoryFolder, WithoutLocalAppDataTheKnownFolderIsUsed) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
  wchar_t *known = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known), S_OK);
  std::wstring expected = known;
  CoTaskMemFree(known);
  std::string folder;
  ASSERT_TRUE(HistoryFolderPath(&folder));
  EXPECT_EQ(folder, Utf8(expected) + "\\Brannox\\history");
}

// The front ends' paths are UTF-8, as the history's: a name that no ANSI
// code page holds reaches its file, and the record of what went over an
// entry names it whole.
TEST_F(HistoryFolder, Utf8PathsReachFilesOfAnyName) {
  std::wstring local = UseProfile(L"\u30bb\u30fc\u30d6\U0001F3AE");
  ASSERT_TRUE(CreateDirectoryW(profile_.c_str(), nullptr));
  std::vector<unsigned char> image(SAVE_SIZE, 0x5C);
  std::string file = Utf8(profile_) + "\\game.sav";
  ASSERT_EQ(ReplaceSaveFile(file.c_str(), image.data(), false).problem, SAVE_FILE_OK);
  EXPECT_TRUE(SaveFileExists(file.c_str()));
  FILE *wide = _wfopen((profile_ + L"\\game.sav").c_str(), L"rb");
  ASSERT_NE(wide, nullptr) << "the file has the name given";
  fclose(wide);
  SaveImage back;
  ASSERT_EQ(ReadSaveFile(file.c_str(), back).problem, SAVE_FILE_OK);
  EXPECT_EQ(memcmp(back, image.data(), SAVE_SIZE), 0);

  std::string entry;
  ASSERT_EQ(StoreHistoryEntry(image.data(), file.c_str(), 1765795500, &entry).problem, SAVE_FILE_OK);
  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Utf8(local) + "\\Brannox\\history", &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].writtenOver, file);
}

// A file where the history folder belongs is a problem, not "no kept saves".
TEST_F(HistoryFolder, FileInTheFoldersPlaceIsAProblem) {
  std::wstring local = UseProfile(L"\u0e01");
  ASSERT_EQ(MakeFolders(Utf8(local) + "\\Brannox").problem, SAVE_FILE_OK);
  FILE *file = _wfopen((local + L"\\Brannox\\history").c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  fclose(file);
  std::string folder;
  ASSERT_EQ(FindHistoryFolder(&folder, /*create=*/false).problem, SAVE_FILE_OK);
  std::vector<HistoryEntry> listed;
  EXPECT_EQ(ListHistory(folder, &listed).problem, SAVE_FILE_BAD_PATH);
  EXPECT_EQ(PrepareHistoryFolder(&folder).problem, SAVE_FILE_BAD_PATH);
}

// A record cut short (a crash, a full disk) does not swallow the next one:
// that starts a line of its own, and the newest entry is the one kept last
// although the clock went back an hour in between.
TEST_F(HistoryFolder, RecordsStayOnTheirOwnLinesInTheOrderOfKeeping) {
  std::wstring local = UseProfile(L"\u0e01");
  std::vector<unsigned char> image(SAVE_SIZE, 1);
  std::string first, second;
  ASSERT_EQ(StoreHistoryEntry(image.data(), "C:\\a.sav", 1765795500, &first).problem, SAVE_FILE_OK);
  std::wstring index = local + L"\\Brannox\\history\\history.txt";
  FILE *file = _wfopen(index.c_str(), L"ab");
  ASSERT_NE(file, nullptr);
  fputs("20251215-104501-bef", file);
  fclose(file);
  ASSERT_EQ(StoreHistoryEntry(image.data(), "C:\\b.sav", 1765795500 - 3600, &second).problem, SAVE_FILE_OK);

  std::vector<HistoryEntry> listed;
  ASSERT_EQ(ListHistory(Utf8(local) + "\\Brannox\\history", &listed).problem, SAVE_FILE_OK);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, second);
  EXPECT_EQ(listed[0].writtenOver, "C:\\b.sav");
  EXPECT_EQ(listed[1].path, first);
  EXPECT_EQ(listed[1].writtenOver, "C:\\a.sav");
  std::vector<unsigned char> text = Bytes(index);
  std::string tail(text.end() - (second.size() - second.rfind('\\') - 1) - 11, text.end());
  EXPECT_EQ(tail, "\n" + second.substr(second.rfind('\\') + 1) + "\tC:\\b.sav\n");
}

}  // namespace
