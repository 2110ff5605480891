// Brannox.exe under the locale of the run, as its users start it: ctest runs
// this under an English one (code page 1252), a Japanese one (932), a
// Chinese user's laptop bought abroad (Chinese interface, code page 1252),
// and with the other acceptance tests under the Chinese one (936). The
// texts are read as the windows show them, in UTF-16, not as the bytes the
// program passed: the window, a message box, and a backup through the path
// field into a file whose name no ANSI code page holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "res/resource.h"
#include "sim/sim_state.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;

namespace {

std::string Printable(const std::wstring &text) {
  std::string utf8(text.size() * 3, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &utf8[0], (int)utf8.size(), nullptr,
                                  nullptr));
  return utf8;
}

// What the program should speak, by the interface language of the locale
// the test runs under (BRANNOX_TEST_LANGUAGE, "en" or "zh", then the code
// page that locale gives: "en:1252"; by default the Chinese Windows).
struct Language {
  const char *name;
  const wchar_t *caption, *backupLabel, *noBackupFile, *backedUp;
};
const Language kEnglish = {"en", L"USB dumper save tool (1.0)", L"Back up to:", L"Choose where to save the file first",
                           L"The save was backed up"};
const Language kChinese = {"zh", L"USB DUMP\u5668\u5b58\u6863\u5de5\u5177\uff081.0\uff09",
                           L"\u5b58\u6863\u4fdd\u5b58\u4f4d\u7f6e:",
                           L"\u8bf7\u5148\u9009\u62e9\u4fdd\u5b58\u6587\u4ef6\u7684\u4f4d\u7f6e",
                           L"\u5b58\u6863\u4fdd\u5b58\u5b8c\u6210"};

class UsersLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    char wanted[32] = "zh:936";
    GetEnvironmentVariableA("BRANNOX_TEST_LANGUAGE", wanted, sizeof wanted);
    std::string want = wanted;
    language_ = want.rfind("en", 0) == 0 ? &kEnglish : &kChinese;
    codePage_ = (UINT)std::stoul(want.substr(want.find(':') + 1));
    // The locale took: else the test would run under another code page.
    ASSERT_EQ(GetACP(), codePage_) << "the locale for " << want << " is missing (scripts/setup.sh makes it)";
    dir_ = ScratchDir(std::string("Language_") + language_->name + std::to_string(codePage_));
    sim::Bus bus;
    bus.Add();
    ASSERT_TRUE(sim::SaveState(dir_ + "sim.state", bus));
    save_ = bus[0].Save();
    app_.ExpectCaption("");  // any: the driver's code page may not spell it
    ASSERT_TRUE(app_.Launch(dir_ + "sim.state", dir_ + "appdata"));
  }

  // Clicks the backup's button; returns the box's text as it shows, having
  // checked its caption, icon and button (and photographed it into shot,
  // when given), and closes it.
  std::wstring BackupBox(const char *shot = nullptr) {
    winkit::BoxQuery query;
    query.processId = app_.process().Id();
    EXPECT_TRUE(winkit::PostClick(app_.main(), IDC_RUN_BACKUP));
    HWND box = winkit::FindMessageBox(query, 15000);
    if (box == nullptr) {
      ADD_FAILURE() << "no message box";
      return L"";
    }
    winkit::BoxInfo info = winkit::ReadMessageBox(box);
    std::wstring text = winkit::WideTextOf(GetDlgItem(box, 0xFFFF));
    EXPECT_EQ(winkit::WideTextOf(box), L"Brannox");
    EXPECT_EQ(info.icon, winkit::BoxIcon::Exclamation) << winkit::IconName(info.icon);
    EXPECT_EQ(info.buttons, std::vector<int>{IDOK});
    if (shot != nullptr) {
      EXPECT_TRUE(winkit::SaveScreenshot(box, ArtifactDir() + shot));
    }
    if (!winkit::PostClick(box, IDOK) || !winkit::WaitGone(box, 10000)) ADD_FAILURE() << "box stuck";
    EXPECT_TRUE(app_.WaitIdle(10000));
    return text;
  }

  const Language *language_ = nullptr;
  UINT codePage_ = 0;
  std::string dir_;
  std::vector<uint8_t> save_;
  BrannoxSession app_;
};

TEST_F(UsersLanguage, WindowAndMessagesReadInTheUsersLanguage) {
  const Language &l = *language_;
  EXPECT_EQ(winkit::WideTextOf(app_.main()), l.caption);
  std::vector<std::wstring> labels;
  for (HWND child : winkit::ChildrenOf(app_.main())) labels.push_back(winkit::WideTextOf(child));
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::wstring(l.backupLabel)), labels.end());

  bool english = language_ == &kEnglish && codePage_ == 1252;
  std::wstring empty = BackupBox(english ? "message-box-en.png" : nullptr);
  EXPECT_EQ(empty, l.noBackupFile) << Printable(empty);
  if (english) {
    ASSERT_TRUE(winkit::SaveScreenshot(app_.main(), ArtifactDir() + "main-window-en.png"));
  }

  // A name no ANSI code page holds, typed into the field.
  const std::wstring name = L"\u30bb\u30fc\u30d6\U0001F3AE.sav";
  std::wstring folder(dir_.begin(), dir_.end());  // the scratch folder's name is ASCII
  DWORD_PTR set = 0;
  ASSERT_TRUE(SendMessageTimeoutW(app_.item(IDC_BACKUP_FILE), WM_SETTEXT, 0,
                                  reinterpret_cast<LPARAM>((folder + name).c_str()), SMTO_BLOCK, 2000, &set));
  std::wstring done = BackupBox();
  EXPECT_EQ(done, l.backedUp) << Printable(done);
  HANDLE file = CreateFileW((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "no file of that name";
  std::vector<uint8_t> bytes(16384);
  DWORD got = 0;
  ReadFile(file, bytes.data(), (DWORD)bytes.size(), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  EXPECT_EQ(bytes, save_);
  DeleteFileW((folder + name).c_str());
}

}  // namespace
