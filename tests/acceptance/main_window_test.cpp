// The main window and the About box as a user meets them: texts, layout in
// dialog units, placement, focus, keys, system menu and the file dialogs.
// At the display scale of the run: BRANNOX_TEST_DPI (144 and 192 in runs of
// their own) is put into the prefix's LogPixels, which Wine reads as each
// program starts; this test program itself stays at the scale it started
// at and measures with the DPI given.
#include <gtest/gtest.h>

#include <cstdlib>

#include "res/resource.h"
#include "tests/acceptance/brannox_driver.h"
#include "tests/shared/main_dialog_template.h"

using namespace acceptance;
using namespace dialog_template;

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";

class LogPixels : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* given = getenv("BRANNOX_TEST_DPI");
    if (!given || !*given) return;
    DWORD dpi = static_cast<DWORD>(atoi(given));
    set_ = RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", REG_DWORD, &dpi, sizeof dpi) == ERROR_SUCCESS;
    ASSERT_TRUE(set_) << "LogPixels";
  }
  void TearDown() override {
    // The programs of the later tests start at the prefix's own scale again.
    if (set_) RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels");
  }

 private:
  bool set_ = false;
};
::testing::Environment* const kLogPixels = ::testing::AddGlobalTestEnvironment(new LogPixels);

// Each label's and group box's text fits its control's width in the
// template's font at the run's DPI (a group box's caption starts about one
// letter in).
void ExpectTextsFit(HWND dlg) {
  int dpi = TestDpi();
  winkit::BaseUnits units = ShellDlgUnits(dpi);
  int checked = 0;
  for (const winkit::ControlInfo& c : winkit::ListControls(dlg)) {
    bool label = c.className == "Static" && (c.style & SS_TYPEMASK) <= SS_RIGHT;
    bool group = c.className == "Button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
    if ((!label && !group) || c.text.empty()) continue;
    int width = winkit::TextWidthInFont("MS Shell Dlg", 9, dpi, c.text);
    EXPECT_LE(width + (group ? units.x : 0), c.rect.right - c.rect.left)
        << winkit::AnsiToUtf8(c.text) << " at " << dpi << " DPI";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Centred within a pixel (odd leftovers round either way).
void ExpectCentred(const RECT& inner, const RECT& outer) {
  int dx = (inner.left - outer.left) - (outer.right - inner.right);
  int dy = (inner.top - outer.top) - (outer.bottom - inner.bottom);
  EXPECT_LE(std::abs(dx), 1) << inner.left << "," << inner.top << " in " << outer.left << "," << outer.top;
  EXPECT_LE(std::abs(dy), 1);
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(app_.Launch(dir_ + "sim.state"));
  }
  std::string dir_;
  BrannoxSession app_;
};

TEST_F(MainWindow, ShowsTheTemplateCentredInTheWorkArea) {
  HWND main = app_.main();
  EXPECT_EQ(winkit::TextOf(main), kMainCaption);
  EXPECT_EQ(winkit::ClassOf(main), "#32770");
  DWORD style = GetWindowLongA(main, GWL_STYLE);
  EXPECT_EQ(style & 0x90C800C8, 0x90C800C8u);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
  EXPECT_TRUE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_EQ(GetWindow(main, GW_OWNER), nullptr);
  ExpectClientSize(main, kMainCx, kMainCy, ShellDlgUnits(TestDpi()));
  // The caption shows the program's icon from its image of the small size:
  // 16 pixels at 96 DPI, 24 at 144, not a larger one shrunk.
  RECT window;
  GetWindowRect(main, &window);
  int small = MetricAtTestDpi(SM_CXSMICON);
  RECT captionStart{window.left, window.top, window.left + small + MetricAtTestDpi(SM_CXFRAME) * 2 + 16,
                    window.top + MetricAtTestDpi(SM_CYCAPTION) + MetricAtTestDpi(SM_CYFRAME) * 2};
  HICON appIcon = ExeIcon(small);
  ASSERT_NE(appIcon, nullptr);
  EXPECT_TRUE(winkit::WaitUntil(
      [&] { return winkit::ImageShowsIcon(winkit::CaptureScreen(captionStart), appIcon, small); }, 3000))
      << small << "-pixel icon";
  ExpectControls(main, kMainItems, ShellDlgUnits(TestDpi()));

  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  ExpectCentred(window, work);

  EXPECT_TRUE(winkit::SaveScreenshot(main, ArtifactDir() + "main_window.png"));
  // The program is still running: nothing on the screen closed it.
  EXPECT_TRUE(app_.process().Running());
}

TEST_F(MainWindow, StartsWithTheFocusInTheBackupField) {
  HWND focus = nullptr;
  winkit::WaitUntil([&] { return (focus = winkit::FocusOf(app_.main())) != nullptr; }, 3000);
  EXPECT_EQ(focus, app_.item(IDC_BACKUP_FILE));
}

TEST_F(MainWindow, EnterInTheFieldEndsTheProgram) {
  HWND focus = nullptr;
  winkit::WaitUntil([&] { return (focus = winkit::FocusOf(app_.main())) != nullptr; }, 3000);
  ASSERT_EQ(focus, app_.item(IDC_BACKUP_FILE));
  winkit::PostKey(focus, VK_RETURN);
  EXPECT_TRUE(app_.process().WaitExit(10000));
}

TEST_F(MainWindow, EscEndsTheProgram) { EXPECT_TRUE(app_.CloseWithEsc()); }

TEST_F(MainWindow, CloseBoxEndsTheProgram) {
  PostMessageA(app_.main(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(app_.process().WaitExit(10000));
}

// Rows of a menu image that hold a separator: one colour, not the
// background, over at least three quarters of the width.
std::vector<int> LineRows(const winkit::Image& menu) {
  std::vector<int> rows;
  uint32_t background = menu.pixels[menu.width * (menu.height - 4) + menu.width / 2];
  for (int y = 3; y < menu.height - 3; ++y) {
    const uint32_t* row = &menu.pixels[y * menu.width];
    uint32_t colour = row[menu.width / 2];
    if (colour == background) continue;
    int same = 0;
    for (int x = 3; x < menu.width - 3; ++x) same += row[x] == colour;
    if (same * 4 >= (menu.width - 6) * 3) rows.push_back(y);
  }
  return rows;
}

// Bands of rows that hold anything besides the background, between two rows.
int TextBands(const winkit::Image& menu, int from, int to) {
  uint32_t background = menu.pixels[menu.width * (menu.height - 4) + menu.width / 2];
  int bands = 0;
  bool inBand = false;
  for (int y = from; y < to; ++y) {
    bool ink = false;
    for (int x = 3; x < menu.width - 3 && !ink; ++x) ink = menu.pixels[y * menu.width + x] != background;
    if (ink && !inBand) ++bands;
    inBand = ink;
  }
  return bands;
}

// Menus are not readable from another process under Wine (GetSystemMenu
// and MN_GETHMENU handles give nothing), so the menu is checked as a user
// sees it: opened from the keyboard, its last two items separated by a
// line, and the first of them opening the About box.
TEST_F(MainWindow, SystemMenuEndsWithSeparatorAboutAndHistory) {
  PostMessageA(app_.main(), WM_SYSCOMMAND, SC_KEYMENU, ' ');
  HWND popup = nullptr;
  ASSERT_TRUE(winkit::WaitUntil(
      [&] {
        for (HWND h : winkit::TopWindows(app_.process().Id()))
          if (winkit::ClassOf(h) == "#32768" && IsWindowVisible(h)) return (popup = h) != nullptr;
        return false;
      },
      5000));
  Sleep(300);  // painted
  RECT rect;
  GetWindowRect(popup, &rect);
  winkit::Image menu = winkit::CaptureScreen(rect);
  ASSERT_GT(menu.height, 20);
  winkit::SaveImage(menu, ArtifactDir() + "system_menu.png");
  std::vector<int> lines = LineRows(menu);
  ASSERT_FALSE(lines.empty());
  int lastLine = lines.back();
  EXPECT_EQ(TextBands(menu, lastLine + 1, menu.height - 3), 2) << "two items below the last separator";

  // Up from the first item wraps round to the last one, the history folder's.
  winkit::PostKey(popup, VK_UP);
  winkit::PostKey(popup, VK_UP);
  winkit::PostKey(popup, VK_RETURN);
  HWND about = app_.process().WaitForWindow(kAboutCaption, 5000, "#32770");
  ASSERT_NE(about, nullptr);
  winkit::PostClick(about, IDOK);
  EXPECT_TRUE(winkit::WaitGone(about, 5000));
  EXPECT_TRUE(app_.WaitIdle(5000));
}

TEST_F(MainWindow, AboutOpensCentredOverTheWindowAndClosesWithOk) {
  PostMessageA(app_.main(), WM_SYSCOMMAND, ID_SYS_ABOUT, 0);
  HWND about = app_.process().WaitForWindow(kAboutCaption, 10000, "#32770");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(GetWindow(about, GW_OWNER), app_.main());
  EXPECT_FALSE(IsWindowEnabled(app_.main()));
  DWORD style = GetWindowLongA(about, GWL_STYLE);
  EXPECT_EQ(style & 0x80C800C8, 0x80C800C8u);
  ExpectClientSize(about, kAboutCx, kAboutCy, ShellDlgUnits(TestDpi()));
  ExpectControls(about, kAboutItems, ShellDlgUnits(TestDpi()));
  RECT box, main;
  GetWindowRect(about, &box);
  GetWindowRect(app_.main(), &main);
  ExpectCentred(box, main);
  // The icon is the program's own, from its image of the large size (32
  // pixels at 96 DPI, 48 at 144), and the static is that size.
  int large = MetricAtTestDpi(SM_CXICON);
  HICON appIcon = ExeIcon(large);
  ASSERT_NE(appIcon, nullptr);
  HWND iconStatic = GetWindow(about, GW_CHILD);
  EXPECT_TRUE(winkit::StaticShowsIcon(iconStatic, appIcon)) << large << "-pixel icon";
  RECT iconRect;
  GetClientRect(iconStatic, &iconRect);
  EXPECT_EQ(iconRect.right, large);
  EXPECT_EQ(iconRect.bottom, large);
  EXPECT_TRUE(winkit::SaveScreenshot(about, ArtifactDir() + "about_box.png"));
  EXPECT_TRUE(winkit::SaveScreenshot(nullptr, ArtifactDir() + "about_screen.png"));

  ASSERT_TRUE(winkit::PostClick(about, IDOK));
  EXPECT_TRUE(winkit::WaitGone(about, 5000));
  EXPECT_TRUE(app_.WaitIdle(5000));
  EXPECT_TRUE(app_.process().Running());
  EXPECT_TRUE(IsWindowEnabled(app_.main()));
}

TEST_F(MainWindow, OtherSystemCommandsStillWork) {
  PostMessageA(app_.main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(winkit::WaitUntil([&] { return IsIconic(app_.main()) != 0; }, 5000));
  PostMessageA(app_.main(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(winkit::WaitUntil([&] { return !IsIconic(app_.main()); }, 5000));
  EXPECT_TRUE(app_.process().Running());
}

TEST_F(MainWindow, SaveDialogPutsANewPathInTheBackupFieldAndCreatesNothing) {
  std::string path = dir_ + "新的备份.sav";
  ASSERT_TRUE(winkit::PostClick(app_.main(), IDC_BROWSE_BACKUP_FILE));
  HWND dlg = winkit::FindFileDialog(app_.process().Id(), 10000);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(GetWindow(dlg, GW_OWNER), app_.main());
  EXPECT_FALSE(IsWindowEnabled(app_.main()));
  // The one filter entry, shown by its description.
  HWND types = GetDlgItem(dlg, 0x470);
  if (types) {
    EXPECT_EQ(winkit::TextOf(types), "游戏卡存档文件(*.sav)");
  }
  EXPECT_TRUE(winkit::SaveScreenshot(dlg, ArtifactDir() + "save_dialog.png"));
  ASSERT_TRUE(winkit::AcceptFileDialog(dlg, path));
  ASSERT_TRUE(winkit::WaitGone(dlg, 10000));
  ASSERT_TRUE(app_.WaitIdle(5000));
  EXPECT_EQ(app_.FieldText(IDC_BACKUP_FILE), path);
  EXPECT_EQ(app_.FieldText(IDC_WRITE_FILE), "");
  EXPECT_FALSE(FileExists(path));

  // Cancel keeps what is there.
  EXPECT_NE(app_.Browse(IDC_BROWSE_BACKUP_FILE, dir_ + "other.sav", false), nullptr);
  EXPECT_EQ(app_.FieldText(IDC_BACKUP_FILE), path);
}

TEST_F(MainWindow, OpenDialogAcceptsAMissingFileForTheWriteField) {
  std::string path = dir_ + "还没有.sav";
  ASSERT_NE(app_.Browse(IDC_BROWSE_WRITE_FILE, path), nullptr);
  EXPECT_EQ(app_.FieldText(IDC_WRITE_FILE), path);
  EXPECT_EQ(app_.FieldText(IDC_BACKUP_FILE), "");
  EXPECT_FALSE(FileExists(path));
  EXPECT_NE(app_.Browse(IDC_BROWSE_WRITE_FILE, dir_ + "x.sav", false), nullptr);
  EXPECT_EQ(app_.FieldText(IDC_WRITE_FILE), path);
}

TEST_F(MainWindow, PathFieldsAreReadOnly) {
  // Typing goes nowhere: a path only arrives through a "..." button.
  HWND field = app_.item(IDC_BACKUP_FILE);
  PostMessageA(field, WM_CHAR, 'x', 1);
  ASSERT_TRUE(app_.WaitIdle(3000));
  EXPECT_EQ(app_.FieldText(IDC_BACKUP_FILE), "");
}

TEST_F(MainWindow, EveryTextFitsAndTheScreenshotsShowIt) {
  std::string dpi = std::to_string(TestDpi());
  ExpectTextsFit(app_.main());
  EXPECT_TRUE(winkit::SaveScreenshot(app_.main(), ArtifactDir() + "main_window_" + dpi + "dpi.png"));

  PostMessageA(app_.main(), WM_SYSCOMMAND, ID_SYS_ABOUT, 0);
  HWND about = app_.process().WaitForWindow(kAboutCaption, 10000, "#32770");
  ASSERT_NE(about, nullptr);
  ExpectTextsFit(about);
  EXPECT_TRUE(winkit::SaveScreenshot(about, ArtifactDir() + "about_box_" + dpi + "dpi.png"));
  ASSERT_TRUE(winkit::PostClick(about, IDOK));
  EXPECT_TRUE(winkit::WaitGone(about, 5000));
}

// The icon sizes the MainWindow cases look for at this scale: at 96 and 144
// DPI those the exe carries images for (16/32 and 24/48 pixels).
TEST_F(MainWindow, IconSizesAreThoseOfTheScale) {
  struct { int dpi, small, large; } const kSizes[] = {{96, 16, 32}, {144, 24, 48}};
  for (const auto& row : kSizes) {
    if (row.dpi != TestDpi()) continue;
    EXPECT_EQ(MetricAtTestDpi(SM_CXSMICON), row.small);
    EXPECT_EQ(MetricAtTestDpi(SM_CXICON), row.large);
  }
}

}  // namespace
