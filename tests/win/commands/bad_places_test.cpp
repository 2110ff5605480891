// Bad files and bad places for the two commands: each is told with the
// file-error box naming the file (or, for a save file of the wrong size, the
// size message), the cartridge is not written, and the folder is left as it
// was: no file changed, none created, no temporary file behind. And the
// names that are no bad place at all, whatever the ANSI code page: each
// reaches its own file, never a look-alike.
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <map>
#include <thread>

#include "afx/afxdlgs.h"
#include "command_fixture.h"
#include "dumper/dumper.h"
#include "save/save.h"
#include "save/save_history.h"
#include "ui/save_commands.h"

namespace {

const char kSaveFileFilter[] = "游戏卡存档文件(*.sav)|*.sav||";
const char kFolder[] = "<folder>";  // a folder's entry in a snapshot

// The test's paths are plain ASCII, the program's UTF-8.
std::wstring Wide(const std::string &utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], (int)wide.size()));
  return wide;
}
std::string Utf8(const std::wstring &wide) {
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &utf8[0], (int)utf8.size(), nullptr,
                                  nullptr));
  return utf8;
}

class BadPlaces : public SaveCommand {
 public:
  void TearDown() override {
    holder_.Kill();
    SaveCommand::TearDown();
  }

  using SaveCommand::WriteBytes;
  std::string At(const std::string &name) const { return Path(name); }
  // Scenes in the test's folder; each returns the path it made.
  std::string Folder(const std::string &name) {
    CreateDirectoryA(At(name).c_str(), nullptr);
    return At(name);
  }
  std::string FileOfSize(const std::string &name, size_t size) {
    WriteBytes(At(name), std::vector<unsigned char>(size, 0x3C));
    return At(name);
  }
  std::string SaveFile(const std::string &name) {
    WriteBytes(At(name), FileImage());
    return At(name);
  }
  // A file of any name.
  void WideSaveFile(const std::wstring &name, const std::vector<unsigned char> &bytes) {
    HANDLE file = CreateFileW((Wide(At("")) + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
    CloseHandle(file);
    ASSERT_EQ(put, bytes.size());
  }

  // Another program opens the file sharing nothing, and keeps it open.
  void HoldElsewhere(const std::string &path) {
    std::string event = "brannox_hold_" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_NE(ready, nullptr);
    ASSERT_TRUE(StartHelper("hold \"" + path + "\" " + event, &holder_));
    bool held = WaitForSingleObject(ready, 10000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    ASSERT_TRUE(held) << "the other program could not open the file";
  }

  // Another program deletes the file.
  void DeleteElsewhere(const std::string &path) {
    winkit::Process deleter;
    ASSERT_TRUE(StartHelper("delete \"" + path + "\"", &deleter));
    DWORD code = 99;
    ASSERT_TRUE(deleter.WaitExit(10000, &code));
    ASSERT_EQ(code, 0u);
  }

  // What the program's file dialog hands back when the user types `name`
  // in the test's folder (UTF-16, so it may hold characters the ANSI code
  // page lacks).
  std::string ChooseInDialog(BOOL open, const std::wstring &name) {
    std::thread user([&] {
      HWND dialog = winkit::FindFileDialog(GetCurrentProcessId(), 10000);
      HWND edit = dialog ? winkit::FileNameEdit(dialog) : nullptr;
      if (edit == nullptr) return;
      SetWindowTextW(edit, (Wide(At("")) + name).c_str());
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    CFileDialog dialog(open, "*.sav", nullptr, 0, kSaveFileFilter);
    INT_PTR chosen = dialog.DoModal();
    user.join();
    EXPECT_EQ(chosen, IDOK);
    return dialog.GetPathName();
  }
  // The bytes of a file of any name in the test's folder; empty when there is none.
  std::vector<unsigned char> WideBytes(const std::wstring &name) const {
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileW((Wide(At("")) + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    unsigned char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.insert(bytes.end(), block, block + got);
    CloseHandle(file);
    return bytes;
  }

  // Every file and folder under the test's folder by its real (UTF-16)
  // name, with the files' sizes and hashes.
  typedef std::map<std::wstring, std::string> Entries;
  Entries Snapshot() const {
    Entries entries;
    Walk(Wide(At("")), L"", &entries);
    return entries;
  }

  winkit::Process holder_;

 private:
  static bool StartHelper(const std::string &arguments, winkit::Process *process) {
    std::string command = "\"" + winkit::ExeDir() + "file_holder.exe\" " + arguments;
    if (process->Start(command)) return true;
    // Wine now and then refuses a start under load with an internal error.
    if (GetLastError() != ERROR_INTERNAL_ERROR) return false;
    Sleep(1000);
    return process->Start(command);
  }

  // Size and an FNV-1a hash of the bytes: short enough to print.
  static std::string Digest(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "unreadable";
    unsigned long long hash = 1469598103934665603ull, size = 0;
    unsigned char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) {
      for (DWORD i = 0; i < got; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
      size += got;
    }
    CloseHandle(file);
    char text[64];
    snprintf(text, sizeof text, "%llu bytes, hash %016llx", size, hash);
    return text;
  }

  static void Walk(const std::wstring &folder, const std::wstring &prefix, Entries *entries) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring name = prefix + found.cFileName;
      if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        (*entries)[name] = kFolder;
        Walk(folder, name + L"\\", entries);
      } else {
        bool readOnly = found.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
        (*entries)[name] = Digest(folder + name) + (readOnly ? " read-only" : "");
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
};

std::string Denied(const std::string &p) { return "对 " + p + " 的访问被拒绝。"; }
std::string Sharing(const std::string &p) { return "访问 " + p + " 时遇到共享冲突。"; }
std::string NotFound(const std::string &p) { return "没有找到 " + p + "。"; }
std::string BadPath(const std::string &p) { return p + " 包含错误的路径。"; }

// A path of exactly `length` characters in the test's folder.
std::string PathOfLength(BadPlaces &t, size_t length) {
  std::string folder = t.At("");
  return folder + std::string(length - folder.size() - 4, 'n') + ".sav";
}

struct BadPlace {
  const char *name;
  Command command;
  // Sets the scene in the test's folder; returns the path the command gets.
  std::string (*prepare)(BadPlaces &t);
  bool heldElsewhere;  // another program holds the path open meanwhile
  // The file-error text for the path, or null for the size message.
  std::string (*error)(const std::string &path);
};

void PrintTo(const BadPlace &c, std::ostream *os) { *os << c.name; }

class BadPlaceCases : public BadPlaces, public ::testing::WithParamInterface<BadPlace> {};

TEST_P(BadPlaceCases, AreToldAndChangeNothing) {
  const BadPlace &c = GetParam();
  AddDumper();
  std::vector<unsigned char> cartridge = sim_->Save(0);
  std::string path = c.prepare(*this);
  ASSERT_FALSE(HasFatalFailure());
  Entries before = Snapshot();
  if (c.heldElsewhere) {
    ASSERT_NO_FATAL_FAILURE(HoldElsewhere(path));
  }

  bool write = c.command == WriteSave;
  std::vector<int> answers = write ? std::vector<int>{IDOK, IDYES} : std::vector<int>{};
  std::vector<winkit::BoxInfo> seen = Run(c.command, path, answers);
  holder_.Kill();

  std::vector<ExpectedBox> expected;
  if (write) expected = {FirstQuestion(), SecondQuestion()};
  expected.push_back(c.error ? FileError(c.error(path)) : Message(kMsgWrongSize));
  ExpectBoxes(seen, expected);
  EXPECT_EQ(Snapshot(), before) << "a file changed, or one was left behind";
  EXPECT_EQ(sim_->Save(0), cartridge);
  if (write) {
    for (const sim_request &r : sim_->VendorLog(0)) {
      EXPECT_FALSE(r.request == REQ_WRITE_MEMORY && r.length > 1) << "the cartridge was written";
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<BadPlace> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Write, BadPlaceCases,
    ::testing::Values(
        BadPlace{"FolderInsteadOfFile", WriteSave, [](BadPlaces &t) { return t.Folder("game.sav"); }, false, Denied},
        BadPlace{"EmptyFile", WriteSave, [](BadPlaces &t) { return t.FileOfSize("game.sav", 0); }, false, nullptr},
        BadPlace{"OneByte", WriteSave, [](BadPlaces &t) { return t.FileOfSize("game.sav", 1); }, false, nullptr},
        BadPlace{"OneMebibyte", WriteSave, [](BadPlaces &t) { return t.FileOfSize("game.sav", 1 << 20); }, false,
                 nullptr},
        BadPlace{"HeldOpenByAnotherProgram", WriteSave, [](BadPlaces &t) { return t.SaveFile("game.sav"); }, true,
                 Sharing},
        BadPlace{"GoneAfterTheDialog", WriteSave,
                 [](BadPlaces &t) {
                   t.SaveFile("game.sav");
                   std::string chosen = t.ChooseInDialog(TRUE, L"game.sav");
                   t.DeleteElsewhere(chosen);
                   return chosen;
                 },
                 false, NotFound}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Backup, BadPlaceCases,
    ::testing::Values(
        BadPlace{"TargetIsAFolder", BackupSave, [](BadPlaces &t) { return t.Folder("back.sav"); }, false, Denied},
        BadPlace{"TargetIsReadOnly", BackupSave,
                 [](BadPlaces &t) {
                   SetFileAttributesA(t.SaveFile("back.sav").c_str(), FILE_ATTRIBUTE_READONLY);
                   return t.At("back.sav");
                 },
                 false, Denied},
        BadPlace{"HeldOpenByAnotherProgram", BackupSave, [](BadPlaces &t) { return t.SaveFile("back.sav"); }, true,
                 Sharing},
        BadPlace{"PathOfMaxPathCharacters", BackupSave, [](BadPlaces &t) { return PathOfLength(t, MAX_PATH); },
                 false, BadPath},
        BadPlace{"PathPastMaxPath", BackupSave, [](BadPlaces &t) { return PathOfLength(t, MAX_PATH + 1); },
                 false, BadPath}),
    CaseName);

// The longest path Windows allows (MAX_PATH less its NUL) still takes a
// backup, whether its length is in the file name or in the folders.
TEST_F(BadPlaces, LongestPathTakesTheBackup) {
  AddDumper();
  std::string deep = At(std::string(MAX_PATH - 10 - At("").size(), 'd'));
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  const std::string paths[] = {PathOfLength(*this, MAX_PATH - 1),
                               deep + "\\" + std::string(MAX_PATH - 2 - deep.size() - 4, 'n') + ".sav"};
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    ASSERT_EQ(path.size(), (size_t)MAX_PATH - 1);
    ExpectBoxes(Run(BackupSave, path), {Message(kMsgBackupDone)});
    std::vector<unsigned char> file;
    ASSERT_TRUE(ReadBytes(path, &file));
    EXPECT_EQ(file, sim_->Save(0));
  }
  EXPECT_EQ(Snapshot().size(), 3u) << "the two backups and the folder, nothing else";
}

// A backup and a write through the "..." dialog with names of every kind:
// each reaches the file of that name, whatever the ANSI code page, a
// look-alike name beside it is left alone, the kept save holds the
// cartridge's save from before, and its record names the file whole.
struct AnyName {
  const char *name;
  const wchar_t *file;
};
void PrintTo(const AnyName &c, std::ostream *os) { *os << c.name; }

class AnyNames : public BadPlaces, public ::testing::WithParamInterface<AnyName> {};

TEST_P(AnyNames, BackUpAndWriteTheirOwnFile) {
  const std::wstring name = GetParam().file, back = L"back-" + name;
  AddDumper();
  std::vector<unsigned char> cartridge = sim_->Save(0), other = FileImage();
  other[0] ^= 0xFF;
  // Look-alikes, as a best-fit ANSI spelling would name them.
  SaveFile("my.sav");
  SaveFile("back-my.sav");
  Entries lookAlikes = Snapshot();

  std::string backPath = ChooseInDialog(FALSE, back);
  EXPECT_EQ(backPath, Utf8(Wide(At("")) + back));
  ExpectBoxes(Run(BackupSave, backPath), {Message(kMsgBackupDone)});
  EXPECT_EQ(WideBytes(back), cartridge);

  WideSaveFile(name, other);
  std::string writePath = ChooseInDialog(TRUE, name);
  EXPECT_EQ(writePath, Utf8(Wide(At("")) + name));
  std::vector<winkit::BoxInfo> seen = Run(WriteSave, writePath, {IDOK, IDYES});
  ExpectBoxes(seen, {FirstQuestion(), SecondQuestion(), WriteDone()});
  EXPECT_EQ(sim_->Save(0), other);
  ASSERT_EQ(KeptSaves().size(), 1u);
  EXPECT_EQ(KeptBytes(KeptSaves()[0]), cartridge);
  std::vector<HistoryEntry> listed = ListHistory(History());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].writtenOver, writePath);

  Entries after = Snapshot();
  EXPECT_EQ(after.size(), lookAlikes.size() + 2) << "the two files named, nothing else";
  for (const auto &entry : lookAlikes) EXPECT_EQ(after[entry.first], entry.second) << "a look-alike changed";
}

INSTANTIATE_TEST_SUITE_P(Names, AnyNames,
                         ::testing::Values(AnyName{"Plain", L"game.sav"}, AnyName{"Chinese", L"\u5b58\u6863.sav"},
                                           AnyName{"JapaneseAndEmoji", L"\u30bb\u30fc\u30d6\U0001F3AE.sav"},
                                           AnyName{"LookAlikeOfMy", L"m\u00fd.sav"}),
                         [](const ::testing::TestParamInfo<AnyName> &info) { return std::string(info.param.name); });

}  // namespace
