// Brannox.exe started with a path, as the shell starts it for a file dropped
// on its icon or opened with it: the path is in the write field, whatever
// its spaces or characters, and nothing more happens.
#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;

namespace {

bool MakeSave(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<char> save(8192, 0x33);
  DWORD written = 0;
  bool ok = WriteFile(h, save.data(), 8192, &written, nullptr) && written == 8192;
  CloseHandle(h);
  return ok;
}

class StartedWith : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = winkit::AnsiToWide(ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  std::wstring dir_;
  BrannoxSession app_;
};

TEST_F(StartedWith, APathGoesIntoTheWriteField) {
  struct Case {
    const char* what;
    std::wstring folder, name;
    bool quoted;
  } const kCases[] = {
      {"a plain path", L"", L"game.sav", false},
      {"a quoted path with spaces", L"my saves\\", L"game 1.sav", true},
      {"a name outside the ANSI code page", L"", L"\u30BB\u30FC\u30D6\U0001F3AE.sav", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CreateDirectoryW((dir_ + c.folder).c_str(), nullptr);
    std::wstring path = dir_ + c.folder + c.name;
    ASSERT_TRUE(MakeSave(path));
    app_.StartWith(c.quoted ? L"\"" + path + L"\"" : path);
    ASSERT_TRUE(app_.Launch("C:\\nowhere\\sim.state"));
    EXPECT_EQ(winkit::WideTextOf(app_.item(IDC_WRITE_FILE)), path);
    EXPECT_EQ(winkit::WideTextOf(app_.item(IDC_BACKUP_FILE)), L"");
    // Only the field: no command, no box.
    EXPECT_TRUE(app_.Idle());
    EXPECT_TRUE(app_.CloseWithEsc());
  }
}

TEST_F(StartedWith, TwoPathsTakeNothingAndSaySo) {
  std::wstring one = dir_ + L"one.sav", two = dir_ + L"two.sav";
  ASSERT_TRUE(MakeSave(one) && MakeSave(two));
  app_.StartWith(L"\"" + one + L"\" \"" + two + L"\"");
  // The box comes once the window shows, over it.
  app_.Launch("C:\\nowhere\\sim.state");  // not idle while the box is up
  ASSERT_NE(app_.main(), nullptr);
  winkit::BoxQuery query;
  query.processId = app_.process().Id();
  HWND box = winkit::FindMessageBox(query, 10000);
  ASSERT_NE(box, nullptr);
  winkit::BoxInfo seen = winkit::ReadMessageBox(box);
  EXPECT_EQ(seen.text, "一次只能放入一个存档文件，这次没有放入任何文件。");
  EXPECT_EQ(seen.owner, app_.main());
  EXPECT_EQ(seen.buttons, std::vector<int>{IDOK});
  ASSERT_TRUE(winkit::PostClick(box, IDOK));
  EXPECT_TRUE(app_.WaitIdle(5000));
  EXPECT_EQ(winkit::WideTextOf(app_.item(IDC_WRITE_FILE)), L"");
}

}  // namespace
