// The main window and the About box as a user meets them: texts, layout in
// dialog units, placement, focus, keys, system menu and the file dialogs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "res/resource.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;
using winkit::ControlInfo;

namespace {

const int kNoId = 0xFFFF;

struct TemplateItem {
  int id;
  const char* className;
  const char* text;
  int x, y, cx, cy;
  DWORD style;
};

const TemplateItem kMainItems[] = {
    {0xFFFF, "Button", "电脑存档写入卡带", 7, 7, 287, 29, 0x50000007},
    {0xFFFF, "Button", "卡带存档备份到电脑", 7, 38, 287, 29, 0x50000007},
    {0xFFFF, "Static", "存档保存位置:", 12, 50, 47, 9, 0x50020000},
    {0xFFFF, "Static", "存档读取位置:", 12, 19, 47, 9, 0x50020000},
    {IDC_BACKUP_FILE, "Edit", "", 59, 49, 172, 12, 0x50810880},
    {IDC_BROWSE_WRITE_FILE, "Button", "...", 237, 17, 20, 12, 0x50010000},
    {IDC_RUN_BACKUP, "Button", "执行", 263, 49, 24, 12, 0x50010000},
    {IDC_RUN_WRITE, "Button", "执行", 263, 17, 24, 12, 0x50010000},
    {IDC_BROWSE_BACKUP_FILE, "Button", "...", 237, 49, 20, 12, 0x50010000},
    {IDC_WRITE_FILE, "Edit", "", 59, 17, 172, 12, 0x50810880},
};

const TemplateItem kAboutItems[] = {
    {0xFFFF, "Static", nullptr, 14, 14, 21, 20, 0x50000003},  // the icon
    {0xFFFF, "Static", "Brannox，1.0 版", 42, 14, 114, 8, 0x50020080},
    {0xFFFF, "Static", nullptr, 42, 26, 114, 8, 0x50020000},  // wording of our own
    {IDOK, "Button", "确定", 113, 41, 50, 14, 0x50030001},
};

winkit::BaseUnits ShellDlgUnits() { return winkit::BaseUnitsForFont("MS Shell Dlg", 9); }

// Template order, classes, texts, styles and positions of a running dialog.
template <size_t N>
void ExpectControls(HWND dlg, const TemplateItem (&items)[N]) {
  std::vector<ControlInfo> controls = winkit::ListControls(dlg);
  ASSERT_EQ(controls.size(), N);
  winkit::BaseUnits units = ShellDlgUnits();
  for (size_t i = 0; i < N; ++i) {
    const TemplateItem& want = items[i];
    const ControlInfo& got = controls[i];
    SCOPED_TRACE("control " + std::to_string(i));
    if (want.id == kNoId) {
      // A label without an id: -1 as an extended template stores it, or
      // 0xFFFF from a classic one.
      EXPECT_TRUE(got.id == -1 || got.id == 0xFFFF) << got.id;
    } else {
      EXPECT_EQ(got.id, want.id);
    }
    EXPECT_EQ(got.className, want.className);
    if (want.text) {
      EXPECT_EQ(got.text, want.text);
    }
    // The dialog manager turns an edit's WS_BORDER into a sunken client edge.
    bool edit = got.className == "Edit" && (want.style & WS_BORDER);
    EXPECT_EQ(got.style, edit ? want.style & ~WS_BORDER : want.style);
    EXPECT_EQ(got.exStyle & WS_EX_CLIENTEDGE, edit ? DWORD(WS_EX_CLIENTEDGE) : 0u);
    RECT r = winkit::DluToPixels(units, want.x, want.y, want.cx, want.cy);
    EXPECT_EQ(got.rect.left, r.left);
    EXPECT_EQ(got.rect.top, r.top);
    // A static icon takes the size of its icon; everything else keeps its own.
    if ((want.style & SS_TYPEMASK) != SS_ICON || want.className != std::string("Static")) {
      EXPECT_EQ(got.rect.right, r.right);
      EXPECT_EQ(got.rect.bottom, r.bottom);
    }
  }
}

void ExpectClientSize(HWND dlg, int cx, int cy) {
  RECT client;
  GetClientRect(dlg, &client);
  RECT want = winkit::DluToPixels(ShellDlgUnits(), 0, 0, cx, cy);
  EXPECT_EQ(client.right, want.right);
  EXPECT_EQ(client.bottom, want.bottom);
}

// Centred within a pixel (odd leftovers round either way).
void ExpectCentred(const RECT& inner, const RECT& outer) {
  int dx = (inner.left - outer.left) - (outer.right - inner.right);
  int dy = (inner.top - outer.top) - (outer.bottom - inner.bottom);
  EXPECT_LE(std::abs(dx), 1) << inner.left << "," << inner.top << " in " << outer.left << "," << outer.top;
  EXPECT_LE(std::abs(dy), 1);
}

// Brannox.exe's resources, for its icon.
HMODULE ExeModule() {
  static HMODULE exe = LoadLibraryExA((winkit::ExeDir() + "Brannox.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return exe;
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
  ExpectClientSize(main, 301, 74);
  // The caption shows the program's icon at the small size: the 32-pixel
  // image shrunk, since the window's small icon is the same handle as its
  // big one.
  RECT window;
  GetWindowRect(main, &window);
  RECT captionStart{window.left, window.top, window.left + 40, window.top + GetSystemMetrics(SM_CYCAPTION) + 8};
  int small = GetSystemMetrics(SM_CXSMICON);
  HICON appIcon = static_cast<HICON>(LoadImageA(ExeModule(), MAKEINTRESOURCEA(128), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  ASSERT_NE(appIcon, nullptr);
  EXPECT_TRUE(winkit::WaitUntil(
      [&] { return winkit::ImageShowsIcon(winkit::CaptureScreen(captionStart), appIcon, small); }, 3000));
  ExpectControls(main, kMainItems);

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
  ExpectClientSize(about, 170, 62);
  ExpectControls(about, kAboutItems);
  RECT box, main;
  GetWindowRect(about, &box);
  GetWindowRect(app_.main(), &main);
  ExpectCentred(box, main);
  // The icon is the program's own, as the exe carries it.
  HICON appIcon = static_cast<HICON>(LoadImageA(ExeModule(), MAKEINTRESOURCEA(128), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  ASSERT_NE(appIcon, nullptr);
  EXPECT_TRUE(winkit::StaticShowsIcon(GetWindow(about, GW_CHILD), appIcon));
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

}  // namespace
