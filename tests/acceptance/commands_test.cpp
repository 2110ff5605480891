// Both commands end to end, through the real window: the questions answered
// both ways, every message checked (text, caption, icon, buttons, owner),
// the cartridge read back from the simulator's state file and the save
// file's bytes checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "res/resource.h"
#include "sim/sim_state.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;
using winkit::BoxIcon;
using winkit::BoxInfo;

namespace {

typedef std::vector<unsigned char> Bytes;

const char kAppTitle[] = "Brannox";
const char kQuestionCaption[] = "确认操作";

BoxInfo Box(const char* caption, const std::string& text, BoxIcon icon, std::vector<int> buttons) {
  BoxInfo box;
  box.caption = caption;
  box.text = text;
  box.icon = icon;
  box.buttons = std::move(buttons);
  return box;
}

const BoxInfo kGoOn = Box(kQuestionCaption, "写入存档到卡带，卡带原有存档将被覆盖，是否继续！", BoxIcon::Exclamation,
                          {IDOK, IDCANCEL});
const BoxInfo kConfirm =
    Box(kQuestionCaption, "写入存档到卡带，卡带原有存档将被覆盖，请确认！", BoxIcon::None, {IDYES, IDNO});

BoxInfo Message(const std::string& text) { return Box(kAppTitle, text, BoxIcon::Exclamation, {IDOK}); }
BoxInfo FileError(const std::string& text) { return Box(kAppTitle, text, BoxIcon::Stop, {IDOK}); }

const char kNoDumper[] = "设备连接错误，请检查DUMP器";
const char kNoWriteFile[] = "请先选择读取的存档文件";
const char kNoBackupFile[] = "请先选择保存文件的位置";
const char kNoSaveMemory[] = "卡带存储区无效，请确认卡带能够存储";
const char kBadSize[] = "存档文件大小错误，请确认打开的是有效的存档文件";
const char kWritten[] = "存档写入卡带完成";
const char kKeptAt[] = "写入前的存档已保存到：";
const char kSaved[] = "存档保存完成";
const char kReadFailed[] = "读取卡带存档失败，请检查DUMP器和卡带";
const char kWriteFailed[] = "存档写入卡带失败，请检查DUMP器和卡带";
const char kStopped[] = "因 Windows 正在结束会话，操作已停止，没有写入";

// A save image unlike the simulator's default content.
Bytes Pattern(size_t size, int seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed + (i >> 8));
  return bytes;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a case of a table: Name/Case
    dir_ = ScratchDir(name);
    state_ = dir_ + "sim.state";
    bus_.Add();
  }

  // Writes the prepared bus to the state file and starts the program on it.
  void Launch() {
    ASSERT_TRUE(sim::SaveState(state_, bus_));
    original_ = Cartridge();
    ASSERT_TRUE(app_.Launch(state_, dir_ + "appdata"));
  }

  // The save memory of the first dumper, as the simulator left it.
  Bytes Cartridge() const {
    sim::Bus bus;
    std::string error;
    EXPECT_TRUE(sim::LoadState(state_, &bus, &error)) << error;
    if (bus.size() == 0) return {};
    std::vector<uint8_t> save = bus[0].Save();
    return Bytes(save.begin(), save.end());
  }

  int VendorRequests() const {
    sim::Bus bus;
    sim::LoadState(state_, &bus);
    return bus.size() ? bus[0].vendorRequests() : -1;
  }

  std::vector<BoxInfo> Run(int button, const std::vector<int>& answers) {
    return app_.RunCommand(button, answers);
  }

  void ExpectBoxes(const std::vector<BoxInfo>& seen, const std::vector<BoxInfo>& expected) {
    EXPECT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size() && i < expected.size(); ++i) {
      SCOPED_TRACE("box " + std::to_string(i + 1));
      EXPECT_EQ(seen[i].caption, expected[i].caption);
      EXPECT_EQ(seen[i].text, expected[i].text);
      EXPECT_EQ(seen[i].icon, expected[i].icon) << winkit::IconName(seen[i].icon);
      EXPECT_EQ(seen[i].buttons, expected[i].buttons);
      EXPECT_EQ(seen[i].owner, app_.main());
    }
    // The window is back and usable after every command.
    EXPECT_TRUE(app_.process().Running());
    EXPECT_TRUE(IsWindowEnabled(app_.main()));
  }

  std::string dir_;
  std::string state_;
  sim::Bus bus_;
  Bytes original_;
  BrannoxSession app_;
};

TEST_F(Commands, BackupCopiesTheCartridgeSaveIntoANewFile) {
  Launch();
  std::string path = dir_ + "备份.sav";
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, path));
  ExpectBoxes(Run(IDC_RUN_BACKUP, {IDOK}), {Message(kSaved)});
  ASSERT_EQ(original_.size(), 8192u);
  EXPECT_EQ(ReadBytes(path), original_);
  EXPECT_EQ(Cartridge(), original_);  // the test byte is back
  // Nothing else is left beside it.
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"sim.state", "备份.sav"}));
}

TEST_F(Commands, BackupReplacesAnExistingFileWithoutAsking) {
  bus_[0].SetSave(Pattern(8192, 11));
  Launch();
  std::string path = dir_ + "old.sav";
  ASSERT_TRUE(WriteBytes(path, Bytes(100, 0xEE)));
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, path));
  ExpectBoxes(Run(IDC_RUN_BACKUP, {IDOK}), {Message(kSaved)});
  EXPECT_EQ(ReadBytes(path), Pattern(8192, 11));
}

TEST_F(Commands, WriteAnsweredYesStoresTheFileInTheCartridge) {
  Launch();
  std::string path = dir_ + "游戏.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 3)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  std::vector<BoxInfo> seen = Run(IDC_RUN_WRITE, {IDOK, IDYES, IDOK});
  EXPECT_EQ(Cartridge(), Pattern(8192, 3));
  EXPECT_EQ(ReadBytes(path), Pattern(8192, 3));  // the file is only read
  // The save it replaced is kept, in %LOCALAPPDATA%\Brannox\history, and
  // the result says where.
  std::string history = dir_ + "appdata\\Brannox\\history\\";
  std::vector<std::string> kept = FilesIn(history);
  ASSERT_EQ(kept.size(), 2u) << "the kept save and history.txt";
  EXPECT_EQ(ReadBytes(history + kept[0]), original_);
  ExpectBoxes(seen, {kGoOn, kConfirm, Message(std::string(kWritten) + "\n" + kKeptAt + history + kept[0])});
}

TEST_F(Commands, WriteCancelledAtTheFirstQuestionTouchesNothing) {
  Launch();
  std::string path = dir_ + "a.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 5)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  ExpectBoxes(Run(IDC_RUN_WRITE, {IDCANCEL}), {kGoOn});
  EXPECT_EQ(Cartridge(), original_);
  EXPECT_EQ(VendorRequests(), 0);  // not even a connection
}

TEST_F(Commands, WriteDeclinedAtTheSecondQuestionLeavesTheCartridge) {
  Launch();
  std::string path = dir_ + "a.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 5)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  ExpectBoxes(Run(IDC_RUN_WRITE, {IDOK, IDNO}), {kGoOn, kConfirm});
  EXPECT_EQ(Cartridge(), original_);
  EXPECT_GT(VendorRequests(), 0);  // the storage test ran and restored its byte
}

TEST_F(Commands, WriteRefusesFilesOfAnyOtherSize) {
  Launch();
  for (size_t size : {8191u, 8193u, 0u, 16384u}) {
    SCOPED_TRACE(size);
    std::string path = dir_ + "size" + std::to_string(size) + ".sav";
    ASSERT_TRUE(WriteBytes(path, Pattern(size, 9)));
    ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
    ExpectBoxes(Run(IDC_RUN_WRITE, {IDOK, IDYES, IDOK}), {kGoOn, kConfirm, Message(kBadSize)});
    EXPECT_EQ(Cartridge(), original_);
  }
}

TEST_F(Commands, WriteOfAMissingFileIsAFileErrorAndTheWindowGoesOn) {
  Launch();
  std::string missing = dir_ + "没有这个文件.sav";
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, missing));

  // Step by step, to photograph the error while it is up.
  ASSERT_TRUE(winkit::PostClick(app_.main(), IDC_RUN_WRITE));
  winkit::BoxQuery query;
  query.processId = app_.process().Id();
  std::vector<BoxInfo> seen;
  for (int answer : {IDOK, IDYES}) {
    HWND question = winkit::FindMessageBox(query, 15000);
    ASSERT_NE(question, nullptr);
    seen.push_back(winkit::ReadMessageBox(question));
    winkit::PostClick(question, answer);
    ASSERT_TRUE(winkit::WaitGone(question, 5000));
  }
  HWND box = winkit::FindMessageBox(query, 15000);
  ASSERT_NE(box, nullptr);
  BoxInfo error = winkit::ReadMessageBox(box);
  EXPECT_TRUE(winkit::SaveScreenshot(box, ArtifactDir() + "file_error_box.png"));
  EXPECT_TRUE(winkit::SaveScreenshot(nullptr, ArtifactDir() + "file_error_screen.png"));
  winkit::PostClick(box, IDOK);
  ASSERT_TRUE(app_.WaitIdle(15000));
  seen.push_back(error);
  ExpectBoxes(seen, {kGoOn, kConfirm, FileError("没有找到 " + missing + "。")});
  EXPECT_EQ(Cartridge(), original_);

  // A second command runs as usual.
  std::string backup = dir_ + "after.sav";
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, backup));
  ExpectBoxes(Run(IDC_RUN_BACKUP, {IDOK}), {Message(kSaved)});
  EXPECT_EQ(ReadBytes(backup), original_);
}

TEST_F(Commands, MessageBoxesLookRight) {
  Launch();
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, dir_ + "shot.sav"));
  ASSERT_TRUE(winkit::PostClick(app_.main(), IDC_RUN_BACKUP));
  winkit::BoxQuery query;
  query.owner = app_.main();
  HWND box = winkit::FindMessageBox(query, 15000);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(winkit::SaveScreenshot(box, ArtifactDir() + "message_box.png"));
  EXPECT_TRUE(winkit::SaveScreenshot(nullptr, ArtifactDir() + "message_screen.png"));
  winkit::PostClick(box, IDOK);
  ASSERT_TRUE(app_.WaitIdle(15000));

  ASSERT_TRUE(winkit::PostClick(app_.main(), IDC_RUN_WRITE));
  box = winkit::FindMessageBox(query, 15000);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(winkit::SaveScreenshot(box, ArtifactDir() + "question_box.png"));
  winkit::PostClick(box, IDCANCEL);
  EXPECT_TRUE(app_.WaitIdle(15000));
}

TEST_F(Commands, WithoutADumperNothingIsCreated) {
  bus_.Reset();
  Launch();
  std::string path = dir_ + "none.sav";
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, path));
  ExpectBoxes(Run(IDC_RUN_BACKUP, {IDOK}), {Message(kNoDumper)});
  EXPECT_FALSE(FileExists(path));
  ASSERT_TRUE(WriteBytes(dir_ + "w.sav", Pattern(8192, 1)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, dir_ + "w.sav"));
  ExpectBoxes(Run(IDC_RUN_WRITE, {IDOK, IDOK}), {kGoOn, Message(kNoDumper)});
}

TEST_F(Commands, EmptyPathsAreReportedAfterConnecting) {
  Launch();
  ExpectBoxes(Run(IDC_RUN_BACKUP, {IDOK}), {Message(kNoBackupFile)});
  EXPECT_GT(VendorRequests(), 0);  // connected: the start request went out
  ExpectBoxes(Run(IDC_RUN_WRITE, {IDOK, IDOK}), {kGoOn, Message(kNoWriteFile)});
  EXPECT_EQ(Cartridge(), original_);
}

TEST_F(Commands, ACartridgeWithoutSaveMemoryIsRefused) {
  bus_[0].config().saveWritable = false;
  Launch();
  std::string path = dir_ + "keep.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 2)));
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, path));
  ExpectBoxes(Run(IDC_RUN_BACKUP, {IDOK}), {Message(kNoSaveMemory)});
  EXPECT_EQ(ReadBytes(path), Pattern(8192, 2));  // the old backup is untouched
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  ExpectBoxes(Run(IDC_RUN_WRITE, {IDOK, IDOK}), {kGoOn, Message(kNoSaveMemory)});
}

// Faults of the dumper, by the number of the vendor request they hit on a
// fresh connection: 1 start, 2-5 storage test, then the 32 image requests.
struct FaultCase {
  const char* name;
  int command;
  sim::TransferFault fault;
  int at;
  int shortCount;
  std::vector<int> answers;
  const char* message;
  bool cartridgeKept;
};

TEST_F(Commands, DumperFaultsAreReportedAndChangeNoFile) {
  const FaultCase cases[] = {
      {"storage test fails", IDC_RUN_BACKUP, sim::TransferFault::FAIL, 3, 0, {IDOK}, kNoDumper, true},
      {"storage test read short", IDC_RUN_BACKUP, sim::TransferFault::SHORT, 2, 0, {IDOK}, kNoDumper, true},
      {"image read fails", IDC_RUN_BACKUP, sim::TransferFault::FAIL, 20, 0, {IDOK}, kReadFailed, true},
      {"image read short", IDC_RUN_BACKUP, sim::TransferFault::SHORT, 37, 255, {IDOK}, kReadFailed, true},
      {"image read times out", IDC_RUN_BACKUP, sim::TransferFault::TIMEOUT, 12, 0, {IDOK}, kReadFailed, true},
      // Past the start request, the storage test (5) and the two reads of
      // the save kept before the write (64).
      {"write chunk short", IDC_RUN_WRITE, sim::TransferFault::SHORT, 1 + 6 + 64 + 3, 100, {IDOK, IDYES, IDOK},
       kWriteFailed, false},
      {"read of the save to keep fails", IDC_RUN_WRITE, sim::TransferFault::FAIL, 10, 0, {IDOK, IDYES, IDOK},
       kReadFailed, true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrannoxSession fresh;
    sim::Bus bus;
    sim::DeviceConfig config;
    config.fault = c.fault;
    config.faultAt = c.at;
    config.shortCount = c.shortCount;
    bus.Add(config);
    ASSERT_TRUE(sim::SaveState(state_, bus));
    Bytes before = Cartridge();
    std::string path = dir_ + "fault.sav";
    ASSERT_TRUE(WriteBytes(path, Pattern(8192, 4)));
    ASSERT_TRUE(fresh.Launch(state_, dir_ + "appdata"));
    ASSERT_TRUE(fresh.ChoosePath(c.command == IDC_RUN_WRITE ? IDC_WRITE_FILE : IDC_BACKUP_FILE, path));
    std::vector<BoxInfo> seen = fresh.RunCommand(c.command, c.answers);
    ASSERT_FALSE(seen.empty());
    // A write's failure names, on its second line, where the save from before is kept.
    std::string history = dir_ + "appdata\\Brannox\\history\\";
    std::vector<std::string> kept = FilesIn(history);
    std::string message = c.message;
    if (c.message == kWriteFailed && !kept.empty()) message += std::string("\n") + kKeptAt + history + kept[0];
    EXPECT_EQ(seen.back().text, message);
    EXPECT_EQ(seen.back().caption, kAppTitle);
    EXPECT_EQ(seen.back().icon, BoxIcon::Exclamation);
    EXPECT_EQ(ReadBytes(path), Pattern(8192, 4));  // neither replaced nor cut
    if (c.cartridgeKept) {
      EXPECT_EQ(Cartridge(), before);
    } else {
      EXPECT_NE(Cartridge(), Pattern(8192, 4));
    }
    EXPECT_TRUE(fresh.CloseWithEsc());
  }
}

}  // namespace

// ---- a window that answers while a command runs ------------------------------

// A slow dumper (the simulator's latency model of a low-speed device): the
// window answers every probe throughout a write, with its command buttons
// off; log-off waits while the cartridge is being written and not after; a
// close during a write lets the write finish, then closes the window.
class AliveWindow : public Commands {
 protected:
  void LaunchSlow() {
    ASSERT_TRUE(sim::SaveState(state_, bus_));
    original_ = Cartridge();
    // 1 ms a transfer and 2 ms every 8 bytes: the write and its read-back
    // take about 4 s, longer than a probe's bound below.
    ASSERT_TRUE(app_.Launch(state_, dir_ + "appdata", "1000,2000"));
  }
  // Waits until the write's chunks are going out: start, test and the two
  // keeping reads are done.
  bool WaitForTheWritePass() {
    return winkit::WaitUntil([&] { return VendorRequests() > 1 + 6 + 64 + 2; }, 30000, 20);
  }
  // The thread's answer to WM_QUERYENDSESSION, or -1 when none came in 1 s.
  LRESULT QueryEndSession(LPARAM flags = 0) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(app_.main(), WM_QUERYENDSESSION, 0, flags, SMTO_NORMAL, 1000, &result)) return -1;
    return (LRESULT)result;
  }
};

TEST_F(AliveWindow, AnswersThroughAWriteAndHoldsLogOffOnlyWhileWriting) {
  ASSERT_NO_FATAL_FAILURE(LaunchSlow());
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 9)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));

  winkit::BoxAnswerer answerer({IDOK, IDYES, IDOK}, app_.process().Id(), 60000);
  int sent = 0, answered = 0;
  winkit::PostClick(app_.main(), IDC_RUN_WRITE);
  ASSERT_TRUE(winkit::WaitUntil([&] { return answerer.Boxes().size() >= 2; }, 10000, 20));
  ASSERT_TRUE(WaitForTheWritePass());
  for (int id : {IDC_RUN_WRITE, IDC_RUN_BACKUP, IDC_BROWSE_WRITE_FILE, IDC_BROWSE_BACKUP_FILE})
    EXPECT_FALSE(IsWindowEnabled(app_.item(id))) << id;
  EXPECT_EQ(QueryEndSession(), FALSE) << "log-off is held while the cartridge is written";
  // Probes until the result box: each must be answered within 2 s. Windows
  // calls a window hung after 5 s without a message (IsHungAppWindow); 2 s
  // leaves a loaded machine's scheduling out, and a window that waited on
  // the write's remaining seconds would still miss one.
  while (answerer.Boxes().size() < 3 && sent < 200) {
    DWORD_PTR result;
    ++sent;
    if (SendMessageTimeoutA(app_.main(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result)) ++answered;
    Sleep(100);
  }
  ASSERT_TRUE(app_.WaitIdle(30000));
  answerer.Stop();
  EXPECT_GE(sent, 15);
  EXPECT_EQ(answered, sent);
  EXPECT_EQ(Cartridge(), Pattern(8192, 9));
  EXPECT_EQ(QueryEndSession(), TRUE) << "after the write, log-off goes ahead";
  EXPECT_TRUE(IsWindowEnabled(app_.item(IDC_RUN_WRITE)));
}

TEST_F(AliveWindow, CloseDuringAWriteWaitsForTheWrite) {
  ASSERT_NO_FATAL_FAILURE(LaunchSlow());
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 4)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));

  winkit::BoxAnswerer answerer({IDOK, IDYES, IDOK}, app_.process().Id(), 60000);
  winkit::PostClick(app_.main(), IDC_RUN_WRITE);
  ASSERT_TRUE(WaitForTheWritePass());
  PostMessageA(app_.main(), WM_CLOSE, 0, 0);
  DWORD exitCode = 1;
  EXPECT_TRUE(app_.process().WaitExit(60000, &exitCode)) << "the window did not close after the write";
  answerer.Stop();
  std::vector<BoxInfo> boxes = answerer.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text.rfind(kWritten, 0), 0u) << winkit::AnsiToUtf8(boxes[2].text);
  EXPECT_EQ(Cartridge(), Pattern(8192, 4)) << "the write ran to its end";
}

// ---- the keyboard during a command ---------------------------------------------

// A command started from the keyboard: its button is disabled, but the
// focus stays on an enabled window of the dialog throughout, so the keys
// keep working, and is back on the button afterwards. Esc meanwhile closes
// the window once the command is over, as the close box does.
struct KeyboardCase {
  const char* name;
  int button;
  UINT key;  // what starts it, on the button
  std::vector<int> answers;
  bool escape;  // Esc while it runs
};

void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }

class KeyboardCommand : public AliveWindow, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardCommand, KeepsTheFocusInTheDialog) {
  const KeyboardCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(LaunchSlow());
  std::string write = dir_ + "game.sav", backup = dir_ + "backup.sav";
  ASSERT_TRUE(WriteBytes(write, Pattern(8192, 17)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, write));
  ASSERT_TRUE(app_.ChoosePath(IDC_BACKUP_FILE, backup));
  HWND button = app_.item(c.button);
  for (int tabs = 0; tabs < 8 && winkit::FocusOf(app_.main()) != button; ++tabs) {
    winkit::PostKey(winkit::FocusOf(app_.main()), VK_TAB);
    app_.WaitIdle(2000);
  }
  ASSERT_EQ(winkit::FocusOf(app_.main()), button) << "Tab did not reach the button";

  winkit::BoxAnswerer answerer(c.answers, app_.process().Id(), 60000);
  winkit::PostKey(button, c.key);
  ASSERT_TRUE(winkit::WaitUntil([&] { return !IsWindowEnabled(button); }, 10000)) << "the command did not start";
  // Looked at while no box is open: a box has the focus of its own.
  int looks = 0, lostTwice = 0;
  bool lostBefore = false, escaped = false;
  while (!IsWindowEnabled(button) && app_.process().Running() && looks < 2000) {
    bool boxOpen = false;
    for (HWND h : winkit::TopWindows(app_.process().Id())) boxOpen |= h != app_.main() && IsWindowVisible(h);
    HWND focus = winkit::FocusOf(app_.main());
    if (!boxOpen && !IsWindowEnabled(button)) {
      ++looks;
      // A box that just closed gives the focus back a moment later: only a
      // loss seen twice in a row counts.
      bool lost = focus == nullptr || !IsWindowEnabled(focus);
      if (lost && lostBefore) ++lostTwice;
      lostBefore = lost;
      if (c.escape && !escaped && focus != nullptr && VendorRequests() > 8) {
        winkit::PostKey(focus, VK_ESCAPE);
        escaped = true;
      }
    }
    Sleep(50);
  }
  EXPECT_GE(looks, 10) << "the command was too short to look at";
  EXPECT_EQ(lostTwice, 0) << "no enabled window had the focus";
  if (c.escape) {
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(app_.process().WaitExit(60000)) << "Esc did not close the window after the command";
    answerer.Stop();
    EXPECT_EQ(answerer.Boxes().size(), c.answers.size()) << "the command did not run to its end";
    EXPECT_EQ(ReadBytes(backup), Cartridge());
    return;
  }
  ASSERT_TRUE(app_.WaitIdle(30000));
  answerer.Stop();
  EXPECT_EQ(answerer.Boxes().size(), c.answers.size());
  EXPECT_EQ(winkit::FocusOf(app_.main()), button) << "the focus is not back on the button";
}

INSTANTIATE_TEST_SUITE_P(
    , KeyboardCommand,
    ::testing::Values(KeyboardCase{"BackupBySpace", IDC_RUN_BACKUP, VK_SPACE, {IDOK}, false},
                      KeyboardCase{"WriteByEnter", IDC_RUN_WRITE, VK_RETURN, {IDOK, IDYES, IDOK}, false},
                      KeyboardCase{"BackupThenEsc", IDC_RUN_BACKUP, VK_RETURN, {IDOK}, true}),
    [](const ::testing::TestParamInfo<KeyboardCase>& info) { return info.param.name; });

// ---- the end of the session -------------------------------------------------

// Windows ends the process as soon as WM_ENDSESSION(TRUE) returns (Wine does
// not: the window goes on, and shows what would have come next). Once the
// session is ending no change of the cartridge starts; a change that runs
// is over, read back, before the handler returns.
class EndingSession : public AliveWindow {
 protected:
  // The handler's answer (0), or -1 when it did not return within timeoutMs.
  LRESULT EndSession(BOOL ending, DWORD timeoutMs, LPARAM flags = ENDSESSION_LOGOFF) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(app_.main(), WM_ENDSESSION, ending, flags, SMTO_NORMAL, timeoutMs, &result))
      return -1;
    return (LRESULT)result;
  }
  std::vector<std::string> Kept() const { return FilesIn(dir_ + "appdata\\Brannox\\history\\"); }
};

TEST_F(EndingSession, AtTheSecondQuestionNothingIsSentAfterIt) {
  Launch();
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 6)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  ASSERT_TRUE(winkit::PostClick(app_.main(), IDC_RUN_WRITE));
  winkit::BoxQuery query;
  query.processId = app_.process().Id();
  HWND first = winkit::FindMessageBox(query, 15000);
  ASSERT_NE(first, nullptr);
  winkit::PostClick(first, IDOK);
  ASSERT_TRUE(winkit::WaitGone(first, 5000));
  HWND second = winkit::FindMessageBox(query, 15000);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(winkit::ReadMessageBox(second).text, kConfirm.text);
  int sent = VendorRequests();
  EXPECT_GT(sent, 0) << "the storage test ran before the second question";
  EXPECT_EQ(EndSession(TRUE, 5000), 0) << "nothing runs: the handler returns at once";
  // The answer that would have let the write go on.
  winkit::PostClick(second, IDYES);
  ASSERT_TRUE(winkit::WaitGone(second, 5000));
  ASSERT_TRUE(app_.WaitIdle(15000));
  EXPECT_EQ(winkit::FindMessageBox(query, 1000), nullptr) << "a box after the end of the session";
  EXPECT_EQ(VendorRequests(), sent) << "requests after the end of the session";
  EXPECT_EQ(Cartridge(), original_);
  EXPECT_TRUE(Kept().empty()) << "the save to keep was read after the end of the session";
}

TEST_F(EndingSession, DuringAWriteReturnsOnlyOnceTheWriteIsReadBack) {
  ASSERT_NO_FATAL_FAILURE(LaunchSlow());
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 8)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  winkit::BoxAnswerer answerer({IDOK, IDYES, IDOK}, app_.process().Id(), 60000);
  winkit::PostClick(app_.main(), IDC_RUN_WRITE);
  ASSERT_TRUE(WaitForTheWritePass());
  EXPECT_EQ(QueryEndSession(), FALSE);
  int before = VendorRequests();
  // "Shut down anyway": the end comes although the window said no.
  EXPECT_EQ(EndSession(TRUE, 30000), 0) << "the handler did not return";
  int returned = VendorRequests();
  Bytes cartridge = Cartridge();
  EXPECT_GT(returned, before) << "the handler returned before the write went on";
  EXPECT_EQ(cartridge, Pattern(8192, 8)) << "the handler returned before the write was over";
  ASSERT_TRUE(answerer.WaitForBoxes(3, 30000));
  ASSERT_TRUE(app_.WaitIdle(30000));
  answerer.Stop();
  EXPECT_EQ(VendorRequests(), returned) << "the read-back went on after the handler returned";
  EXPECT_EQ(answerer.Boxes()[2].text.rfind(kWritten, 0), 0u) << winkit::AnsiToUtf8(answerer.Boxes()[2].text);
}

TEST_F(EndingSession, ThatGoesOnLetsAWriteRunAgain) {
  Launch();
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 12)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  EXPECT_EQ(QueryEndSession(), TRUE);
  // Agreed to end: a write asks nothing and sends nothing, and says why.
  ExpectBoxes(Run(IDC_RUN_WRITE, {IDOK}), {Message(kStopped)});
  EXPECT_EQ(VendorRequests(), 0);
  EXPECT_EQ(EndSession(FALSE, 5000), 0);
  std::vector<BoxInfo> seen = Run(IDC_RUN_WRITE, {IDOK, IDYES, IDOK});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].text.rfind(kWritten, 0), 0u) << winkit::AnsiToUtf8(seen[2].text);
  EXPECT_EQ(Cartridge(), Pattern(8192, 12));
  EXPECT_EQ(Kept().size(), 2u) << "the kept save and history.txt";
}

// Restart Manager (an installer that needs a file the program holds) ends
// the program and not the session: after WM_ENDSESSION(TRUE) with
// ENDSESSION_CLOSEAPP the window goes, once a change that runs is over and
// read back, whatever else is open (a question) going with it.
struct CloseAppCase {
  const char* name;
  enum { IDLE, FIRST_QUESTION, WRITE_PASS } at;
  LRESULT query;  // the answer to WM_QUERYENDSESSION
  bool written;   // the cartridge holds the file afterwards
};

void PrintTo(const CloseAppCase& c, std::ostream* os) { *os << c.name; }

class RestartManager : public EndingSession, public ::testing::WithParamInterface<CloseAppCase> {};

TEST_P(RestartManager, ClosesTheWindowOnceAChangeIsOver) {
  const CloseAppCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(LaunchSlow());
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 21)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  std::optional<winkit::BoxAnswerer> answerer;
  if (c.at == CloseAppCase::FIRST_QUESTION) {
    ASSERT_TRUE(winkit::PostClick(app_.main(), IDC_RUN_WRITE));
    winkit::BoxQuery query;
    query.processId = app_.process().Id();
    ASSERT_NE(winkit::FindMessageBox(query, 15000), nullptr);
  } else if (c.at == CloseAppCase::WRITE_PASS) {
    answerer.emplace(std::vector<int>{IDOK, IDYES}, app_.process().Id(), 60000);
    winkit::PostClick(app_.main(), IDC_RUN_WRITE);
    ASSERT_TRUE(WaitForTheWritePass());
  }
  int sent = VendorRequests();
  EXPECT_EQ(QueryEndSession(ENDSESSION_CLOSEAPP), c.query);
  EXPECT_EQ(EndSession(TRUE, 30000, ENDSESSION_CLOSEAPP), 0) << "the handler did not return";
  Bytes atReturn = Cartridge();
  DWORD exitCode = 1;
  EXPECT_TRUE(app_.process().WaitExit(30000, &exitCode)) << "the window stayed";
  EXPECT_EQ(Cartridge(), c.written ? Pattern(8192, 21) : original_);
  if (c.written) {
    EXPECT_EQ(atReturn, Pattern(8192, 21)) << "the handler returned before the write was read back";
  } else {
    EXPECT_EQ(VendorRequests(), sent) << "requests after the end";
  }
}

INSTANTIATE_TEST_SUITE_P(, RestartManager,
                         ::testing::Values(CloseAppCase{"Idle", CloseAppCase::IDLE, TRUE, false},
                                           CloseAppCase{"AtTheFirstQuestion", CloseAppCase::FIRST_QUESTION, TRUE,
                                                        false},
                                           CloseAppCase{"DuringAWrite", CloseAppCase::WRITE_PASS, FALSE, true}),
                         [](const ::testing::TestParamInfo<CloseAppCase>& info) { return info.param.name; });

// A log-off that another program cancels after this one said yes, while a
// write's first question is open. Answered while the session still ends,
// the write stops and says why; answered after the cancel, it goes on. A
// later write runs as usual either way.
TEST_F(EndingSession, CancelledAfterAYesLeavesNoCommandSilentOrStuck) {
  struct Case {
    const char* name;
    bool answerFirst;  // the question answered before WM_ENDSESSION(FALSE)
    std::vector<int> answers;
    std::vector<std::string> texts;  // the boxes, each by how it begins
  } cases[] = {
      {"answered while ending", true, {IDOK, IDOK}, {kGoOn.text, kStopped}},
      {"answered after the cancel", false, {IDOK, IDYES, IDOK}, {kGoOn.text, kConfirm.text, kWritten}},
  };
  Launch();
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  int seed = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes before = Cartridge();
    ASSERT_TRUE(WriteBytes(path, Pattern(8192, ++seed)));
    ASSERT_TRUE(winkit::PostClick(app_.main(), IDC_RUN_WRITE));
    winkit::BoxQuery query;
    query.processId = app_.process().Id();
    ASSERT_NE(winkit::FindMessageBox(query, 15000), nullptr);
    EXPECT_EQ(QueryEndSession(), TRUE) << "nothing is being changed";
    if (!c.answerFirst) {
      EXPECT_EQ(EndSession(FALSE, 5000), 0);
    }
    winkit::BoxAnswerer answerer(c.answers, app_.process().Id(), 60000);
    ASSERT_TRUE(answerer.WaitForBoxes(c.texts.size(), 30000));
    ASSERT_TRUE(app_.WaitIdle(30000));
    if (c.answerFirst) {
      EXPECT_EQ(EndSession(FALSE, 5000), 0);
    }
    answerer.Stop();
    std::vector<BoxInfo> seen = answerer.Boxes();
    ASSERT_EQ(seen.size(), c.texts.size());
    for (size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i].text.rfind(c.texts[i], 0), 0u) << i << ": " << winkit::AnsiToUtf8(seen[i].text);
    EXPECT_EQ(seen.back().icon, BoxIcon::Exclamation);
    EXPECT_EQ(Cartridge(), c.answerFirst ? before : Pattern(8192, seed));

    ASSERT_TRUE(WriteBytes(path, Pattern(8192, ++seed)));
    std::vector<BoxInfo> later = Run(IDC_RUN_WRITE, {IDOK, IDYES, IDOK});
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[2].text.rfind(kWritten, 0), 0u) << winkit::AnsiToUtf8(later[2].text);
    EXPECT_EQ(Cartridge(), Pattern(8192, seed)) << "the later write";
  }
}

// A log-off agreed to while a write reads the save to keep: the write stops
// before its first write request, and its box names the kept save as every
// write's end does once there is one.
TEST_F(EndingSession, AStopAfterKeepingNamesTheKeptSave) {
  ASSERT_NO_FATAL_FAILURE(LaunchSlow());
  std::string path = dir_ + "game.sav";
  ASSERT_TRUE(WriteBytes(path, Pattern(8192, 14)));
  ASSERT_TRUE(app_.ChoosePath(IDC_WRITE_FILE, path));
  winkit::BoxAnswerer answerer({IDOK, IDYES, IDOK}, app_.process().Id(), 60000);
  winkit::PostClick(app_.main(), IDC_RUN_WRITE);
  // A few chunks into the first of the two reads.
  ASSERT_TRUE(winkit::WaitUntil([&] { return VendorRequests() > 1 + 6 + 4; }, 30000, 20));
  EXPECT_EQ(QueryEndSession(), TRUE) << "nothing is being changed";
  ASSERT_TRUE(answerer.WaitForBoxes(3, 30000));
  ASSERT_TRUE(app_.WaitIdle(30000));
  answerer.Stop();
  EXPECT_EQ(EndSession(FALSE, 5000), 0);
  std::string history = dir_ + "appdata\\Brannox\\history\\";
  std::vector<std::string> kept;
  for (const std::string& name : Kept())
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sav") == 0) kept.push_back(name);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(answerer.Boxes()[2].text, std::string(kStopped) + "\n" + kKeptAt + history + kept[0]);
  EXPECT_EQ(Cartridge(), original_);
  EXPECT_EQ(ReadBytes(history + kept[0]), original_);
}

// The system menu's "打开存档历史文件夹" makes the folder of the kept saves
// when it is missing and opens it, with no message.
TEST_F(Commands, HistoryItemMakesAndOpensTheFolderOfKeptSaves) {
  Launch();
  std::string history = dir_ + "appdata\\Brannox\\history";
  ASSERT_EQ(GetFileAttributesA(history.c_str()), INVALID_FILE_ATTRIBUTES);
  PostMessageA(app_.main(), WM_SYSCOMMAND, ID_SYS_HISTORY, 0);
  EXPECT_TRUE(winkit::WaitUntil(
      [&] {
        DWORD attributes = GetFileAttributesA(history.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
      },
      10000));
  EXPECT_TRUE(app_.WaitIdle(10000)) << "a message came, or the window does not answer";
  // The file manager that opened it is a program of its own, which would
  // outlive the test (and hold its output open): it goes.
  HWND shown = nullptr;
  winkit::WaitUntil(
      [&] {
        for (HWND h : winkit::TopWindows())
          if (IsWindowVisible(h) && winkit::TextOf(h).find("history") != std::string::npos) shown = h;
        return shown != nullptr;
      },
      5000);
  DWORD manager = 0;
  if (shown != nullptr && GetWindowThreadProcessId(shown, &manager) && manager != app_.process().Id()) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, manager)) {
      TerminateProcess(process, 0);
      CloseHandle(process);
    }
  }
}
