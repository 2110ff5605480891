// The Windows build of brannox-cli: one backup, one write, one verify and
// the errors, each a run of brannox-cli.exe from bin/ with the simulated
// libusb0.dll in the system folder and the bus in a state file. Output to a file comes
// in the ANSI code page (936 here), as this file's own texts are compiled.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "save/save_file.h"
#include "save/save_texts.h"
#include "sim/sim_state.h"
#include "tests/win/cli/cli_exe_files.h"
#include "tests/winkit/winkit.h"

namespace {

void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put;
  WriteFile(file, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
  CloseHandle(file);
}

void WriteAllWide(const std::wstring &path, const std::vector<uint8_t> &bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put;
  WriteFile(file, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
  CloseHandle(file);
}

std::vector<uint8_t> ReadAllWide(const std::wstring &path) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  uint8_t buffer[4096];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  CloseHandle(file);
  return bytes;
}

struct CliRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out, err;
};

class CliExe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = winkit::FreshFolder("brannox-cli-" + std::to_string(GetCurrentProcessId()));
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { winkit::RemoveTree(winkit::AnsiToWide(dir_)); }
  std::string History() const { return Path("appdata\\Brannox\\history"); }
  // The names of the kept saves, in the order the folder lists them.
  std::vector<std::string> Kept() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((History() + "\\*.sav").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }
  std::string Path(const std::string &name) const { return dir_ + "\\" + name; }

  // Runs brannox-cli.exe with these arguments in the scratch folder, the bus
  // from the state file, standard input empty and the outputs in files.
  CliRun Cli(const std::string &arguments) { return Cli(Widen(arguments)); }
  CliRun Cli(const std::wstring &arguments) {
    CliRun run;
    // The child inherits these: the bus, and a folder of the test's own
    // for the kept saves.
    char appData[MAX_PATH] = "";
    DWORD had = GetEnvironmentVariableA("LOCALAPPDATA", appData, sizeof appData);
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", Path("state.txt").c_str());
    SetEnvironmentVariableA("LOCALAPPDATA", Path("appdata").c_str());
    run.exitCode = RunToFiles(Widen(Bin() + "\\brannox-cli.exe"), arguments, Widen(dir_), Path("out.txt"),
                              Path("err.txt"));
    SetEnvironmentVariableA("BRANNOX_SIM_STATE", nullptr);
    SetEnvironmentVariableA("LOCALAPPDATA", had > 0 ? appData : nullptr);
    run.out = ReadAll(Path("out.txt"));
    run.err = ReadAll(Path("err.txt"));
    return run;
  }

  // The bus as the state file holds it now.
  sim::Bus &State() {
    std::string error;
    EXPECT_TRUE(sim::LoadState(Path("state.txt"), &bus_, &error)) << error;
    return bus_;
  }
  void Plug(const sim::Bus &bus) { ASSERT_TRUE(sim::SaveState(Path("state.txt"), bus)); }

  std::string dir_;
  sim::Bus bus_;
};

std::vector<uint8_t> FileImage(size_t n = 8192) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)(i * 13 + 5);
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST_F(CliExe, BackupWriteAndVerify) {
  sim::Bus bus;
  bus.Add();
  Plug(bus);
  std::vector<uint8_t> save = bus[0].Save();

  CliRun backup = Cli("backup back.sav");
  EXPECT_EQ(backup.exitCode, 0u) << backup.err;
  EXPECT_EQ(backup.out, std::string(kBackupDone) + "：back.sav（8192 字节）。\r\n");
  EXPECT_EQ(Bytes(ReadAll(Path("back.sav"))), save);

  WriteAll(Path("game.sav"), FileImage());
  CliRun write = Cli("write --yes game.sav");
  EXPECT_EQ(write.exitCode, 0u) << write.err;
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u) << "in %LOCALAPPDATA%\\Brannox\\history";
  EXPECT_EQ(Bytes(ReadAll(History() + "\\" + kept[0])), save);
  EXPECT_EQ(write.out, "卡带原有存档已保存到 " + History() + "\\" + kept[0] + "。\r\n" + kWriteDone + "\r\n");
  EXPECT_EQ(State()[0].Save(), FileImage());

  CliRun same = Cli("verify game.sav");
  EXPECT_EQ(same.exitCode, 0u) << same.err;
  EXPECT_EQ(same.out, "一致\r\n");
  CliRun other = Cli("-q verify back.sav");
  EXPECT_EQ(other.exitCode, 4u);
  int differing = 0;
  for (size_t i = 0; i < save.size(); ++i) differing += save[i] != FileImage()[i];
  EXPECT_EQ(other.out.substr(0, other.out.find(' ')), std::to_string(differing)) << other.out;
}

// history lists the kept save with the file written over it and marks it
// as undo's next; undo writes it back, keeping the cartridge's save first,
// and a second undo finds nothing left to undo.
TEST_F(CliExe, HistoryAndUndo) {
  sim::Bus bus;
  bus.Add();
  Plug(bus);
  std::vector<uint8_t> save = bus[0].Save();
  WriteAll(Path("game.sav"), FileImage());
  ASSERT_EQ(Cli("write --yes game.sav").exitCode, 0u);

  CliRun history = Cli("history");
  EXPECT_EQ(history.exitCode, 0u) << history.err;
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(history.out.find("  8192 字节  被 " + Path("game.sav") + " 覆盖  " + History() + "\\" + kept[0] +
                             "  [下次 undo 写回这个]\r\n"),
            std::string::npos)
      << history.out;

  CliRun undo = Cli("undo --yes");
  EXPECT_EQ(undo.exitCode, 0u) << undo.err;
  EXPECT_EQ(State()[0].Save(), save);
  EXPECT_EQ(Kept().size(), 2u);
  // undo's own entry is never taken: with the one write undone, nothing is left.
  CliRun again = Cli("undo --yes");
  EXPECT_EQ(again.exitCode, 1u) << again.err;
  EXPECT_NE(again.err.find("记录的每一次写入都已撤销"), std::string::npos) << again.err;
  EXPECT_EQ(State()[0].Save(), save) << "the cartridge is left alone";
}

// Errors: the exit code, the dialog's text first, nothing sent to the dumper.
TEST_F(CliExe, WrongSizeFileAndNoDumper) {
  sim::Bus bus;
  bus.Add();
  Plug(bus);
  WriteAll(Path("game.sav"), FileImage(8191));
  CliRun wrongSize = Cli("write --yes game.sav");
  EXPECT_EQ(wrongSize.exitCode, 1u);
  EXPECT_EQ(wrongSize.err.substr(0, wrongSize.err.find("\r\n")), kWrongSize) << wrongSize.err;
  EXPECT_EQ(State()[0].vendorRequests(), 0);

  Plug(sim::Bus());
  CliRun none = Cli("backup back.sav");
  EXPECT_EQ(none.exitCode, 2u);
  EXPECT_EQ(none.err.substr(0, none.err.find("\r\n")), kNoDumper) << none.err;
  EXPECT_EQ(ReadAll(Path("back.sav")), "");
}

// A name with a character the ANSI code page lacks reaches its own file, never
// the file of a look-alike name: "m\u00fd.sav" is not "my.sav", for a write
// nor a backup.
TEST_F(CliExe, NamesOutsideTheCodePageReachTheirOwnFile) {
  sim::Bus bus;
  bus.Add();
  Plug(bus);
  std::vector<uint8_t> save = bus[0].Save();
  WriteAll(Path("my.sav"), FileImage());
  const std::wstring named = Widen(dir_) + L"\\m\u00fd.sav";
  std::vector<uint8_t> other = FileImage();
  other[0] ^= 0xFF;
  WriteAllWide(named, other);

  CliRun write = Cli(L"write --yes m\u00fd.sav");
  EXPECT_EQ(write.exitCode, 0u) << write.out << write.err;
  EXPECT_EQ(State()[0].Save(), other);

  Plug(bus);
  CliRun backup = Cli(L"backup --force m\u00fd.sav");
  EXPECT_EQ(backup.exitCode, 0u) << backup.out << backup.err;
  EXPECT_EQ(ReadAllWide(named), save);
  EXPECT_EQ(Bytes(ReadAll(Path("my.sav"))), FileImage());
  DeleteFileW(named.c_str());
}

// A backup and a write through names of every kind: each reaches the file
// of that name, whatever the ANSI code page; the kept save holds the
// cartridge's save from before and its record names the file whole.
struct AnyName {
  const char *name;
  const wchar_t *file;
};
void PrintTo(const AnyName &c, std::ostream *os) { *os << c.name; }

class CliAnyName : public CliExe, public ::testing::WithParamInterface<AnyName> {};

TEST_P(CliAnyName, BacksUpAndWritesItsOwnFile) {
  const std::wstring name = GetParam().file, back = L"back-" + name;
  const std::wstring folder = Widen(dir_) + L"\\";
  sim::Bus bus;
  bus.Add();
  Plug(bus);
  std::vector<uint8_t> save = bus[0].Save(), other = FileImage();
  other[0] ^= 0xFF;

  CliRun backup = Cli(L"backup \"" + back + L"\"");
  EXPECT_EQ(backup.exitCode, 0u) << AnsiToUtf8(backup.err);
  EXPECT_EQ(ReadAllWide(folder + back), save);

  WriteAllWide(folder + name, other);
  CliRun write = Cli(L"write --yes \"" + name + L"\"");
  EXPECT_EQ(write.exitCode, 0u) << AnsiToUtf8(write.err);
  EXPECT_EQ(State()[0].Save(), other);
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(Bytes(ReadAll(History() + "\\" + kept[0])), save);
  std::string index = ReadAll(History() + "\\history.txt");
  std::string utf8Name(name.size() * 3, '\0');
  utf8Name.resize(WideCharToMultiByte(CP_UTF8, 0, name.data(), (int)name.size(), &utf8Name[0],
                                      (int)utf8Name.size(), nullptr, nullptr));
  EXPECT_NE(index.find(kept[0] + "\t" + dir_ + "\\" + utf8Name), std::string::npos) << index;
  DeleteFileW((folder + name).c_str());
  DeleteFileW((folder + back).c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, CliAnyName,
                         ::testing::Values(AnyName{"Plain", L"game.sav"}, AnyName{"Chinese", L"\u5b58\u6863.sav"},
                                           AnyName{"JapaneseAndEmoji", L"\u30bb\u30fc\u30d6\U0001F3AE.sav"}),
                         [](const ::testing::TestParamInfo<AnyName> &info) { return std::string(info.param.name); });

// The Windows file layer keeps an existing file unless told to replace it,
// even when the file appears after the tool looked (MoveFileEx without
// replacing).
TEST_F(CliExe, ReplaceSaveFileKeepsAnExistingFileUnlessAsked) {
  SaveImage image;
  for (int i = 0; i < SAVE_SIZE; ++i) image[i] = (unsigned char)i;
  WriteAll(Path("back.sav"), {1, 2, 3});
  EXPECT_EQ(ReplaceSaveFile(Path("back.sav").c_str(), image, false).problem, SAVE_FILE_EXISTS);
  EXPECT_EQ(ReadAll(Path("back.sav")), "\x01\x02\x03");
  EXPECT_TRUE(ReplaceSaveFile(Path("back.sav").c_str(), image, true).ok());
  EXPECT_EQ(ReadAll(Path("back.sav")), std::string((const char *)image, SAVE_SIZE));
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(Path("*").c_str(), &found);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do entries += found.cFileName[0] != '.';
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(entries, 1) << "no temporary file left";
}

}  // namespace
