// The main window and its About box in this process, driven from a script
// thread while the window's thread runs the dialog: files dropped as the
// shell drops them (WM_DROPFILES with an HDROP made its way), the paths the
// program was started with, and a move to a monitor of another DPI.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <shlobj.h>  // DROPFILES

#include "save/dumper_lock.h"
#include "tests/shared/main_dialog_template.h"
#include "tests/winkit/winkit.h"
#include "ui/brannox_dlg.h"

using namespace dialog_template;

namespace {

CWinApp theApp("Brannox");

const char kOneFileOnly[] = "一次只能放入一个存档文件，这次没有放入任何文件。";
const char kFolderNotFile[] = "放入的是文件夹，不是存档文件，没有放入。";

// An HDROP as the shell makes one: moveable global memory holding DROPFILES
// and the UTF-16 names, each ended by a NUL, the list by another.
// nonClient: dropped on the frame or caption, at in window coordinates.
HDROP MakeDrop(const std::vector<std::string>& files, POINT at, bool nonClient = false) {
  std::wstring names;
  for (const std::string& file : files) names += winkit::AnsiToWide(file) + L'\0';
  names += L'\0';
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fNC = nonClient;
  drop->fWide = TRUE;
  memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// The middle of a control, in the dialog's client coordinates.
POINT MiddleOf(HWND dlg, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

int IconWidth(HICON icon) {
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bits = {};
  GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bits.bmWidth;
}

class MainDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = winkit::FreshFolder("brannox_dialog_" + std::to_string(GetCurrentProcessId()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { winkit::RemoveTree(winkit::AnsiToWide(dir_)); }
  std::string File(const std::string& name) {
    std::string path = dir_ + "\\" + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::vector<char> save(8192, 0x5A);
    DWORD written = 0;
    WriteFile(h, save.data(), 8192, &written, nullptr);
    CloseHandle(h);
    return path;
  }
  std::string Folder() {
    CreateDirectoryA((dir_ + "\\folder").c_str(), nullptr);
    return dir_ + "\\folder";
  }

  // Runs the main window modally on this thread and script on another with
  // its handle, then closes it. Boxes are answered with OK and recorded.
  void RunWith(const std::function<void(HWND)>& script, std::vector<std::string> startPaths = {}) {
    CBrannoxDlg dialog;
    dialog.SetStartPaths(std::move(startPaths));
    theApp.m_pMainWnd = &dialog;
    DWORD thread = GetCurrentThreadId();
    std::thread driver([&] {
      HWND main = nullptr;
      winkit::WaitUntil([&] { return (main = FindMain(thread)) != nullptr; }, 10000);
      EXPECT_NE(main, nullptr) << "no main window";
      if (main) script(main);
      if (main) PostMessageA(main, WM_COMMAND, IDCANCEL, 0);
    });
    dialog.DoModal();
    driver.join();
    theApp.m_pMainWnd = nullptr;
  }

  static HWND FindMain(DWORD thread) {
    for (HWND h : winkit::TopWindows(GetCurrentProcessId()))
      if (GetWindowThreadProcessId(h, nullptr) == thread && IsWindowVisible(h) && GetDlgItem(h, IDC_WRITE_FILE))
        return h;
    return nullptr;
  }

  std::string dir_;
};

// ---- drops

TEST_F(MainDialog, AFileDroppedOnARowFillsThatRowsFieldAndElsewhereTheWriteField) {
  std::string file = File("game.sav");
  struct Case {
    const char* where;
    int control;        // dropped on its middle
    int itemIndex;      // or on the middle of this template item (-1: none)
    bool nonClient;     // on the frame, at the point that is the control's middle in the client area
    int filled;
  } const kCases[] = {
      {"write field", IDC_WRITE_FILE, -1, false, IDC_WRITE_FILE},
      {"write ...", IDC_BROWSE_WRITE_FILE, -1, false, IDC_WRITE_FILE},
      {"write run", IDC_RUN_WRITE, -1, false, IDC_WRITE_FILE},
      {"backup field", IDC_BACKUP_FILE, -1, false, IDC_BACKUP_FILE},
      {"backup ...", IDC_BROWSE_BACKUP_FILE, -1, false, IDC_BACKUP_FILE},
      {"backup run", IDC_RUN_BACKUP, -1, false, IDC_BACKUP_FILE},
      {"backup row's label", 0, 2, false, IDC_WRITE_FILE},
      {"backup group's frame", 0, 1, false, IDC_WRITE_FILE},
      {"the window's frame", IDC_BACKUP_FILE, -1, true, IDC_WRITE_FILE},
  };
  winkit::BoxAnswerer boxes({}, GetCurrentProcessId());
  RunWith([&](HWND main) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.where);
      SetDlgItemTextA(main, IDC_WRITE_FILE, "");
      SetDlgItemTextA(main, IDC_BACKUP_FILE, "");
      HWND target = c.control ? GetDlgItem(main, c.control) : winkit::ChildrenOf(main)[c.itemIndex];
      POINT at = MiddleOf(main, target);
      if (!c.control && c.itemIndex == 1) {
        RECT group;
        GetWindowRect(target, &group);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&group), 2);
        at = {group.right - 4, group.bottom - 4};  // inside the frame, beside no control
      }
      SendMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({file}, at, c.nonClient)), 0);
      int other = c.filled == IDC_WRITE_FILE ? IDC_BACKUP_FILE : IDC_WRITE_FILE;
      EXPECT_EQ(winkit::TextOf(GetDlgItem(main, c.filled)), file);
      EXPECT_EQ(winkit::TextOf(GetDlgItem(main, other)), "");
      // Only the path: no command started.
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main, IDC_RUN_WRITE)));
    }
  });
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainDialog, SeveralFilesOrAFolderTakeNothingAndSayWhyInOneLine) {
  std::string one = File("one.sav"), two = File("two.sav"), folder = Folder();
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* said;
  } const kCases[] = {
      {"two files", {one, two}, kOneFileOnly},
      {"a folder", {folder}, kFolderNotFile},
      {"a file and a folder", {one, folder}, kOneFileOnly},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    winkit::BoxAnswerer boxes({IDOK}, GetCurrentProcessId());
    RunWith([&](HWND main) {
      SetDlgItemTextA(main, IDC_WRITE_FILE, "C:\\before.sav");
      POINT at = MiddleOf(main, GetDlgItem(main, IDC_BACKUP_FILE));
      SendMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.files, at)), 0);
      EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_WRITE_FILE)), "C:\\before.sav");
      EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_BACKUP_FILE)), "");
    });
    std::vector<winkit::BoxInfo> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, c.said);
    EXPECT_EQ(seen[0].icon, winkit::BoxIcon::Exclamation);
    EXPECT_EQ(seen[0].buttons, std::vector<int>{IDOK});
  }
}

// While a command waits for the dumper, which another program holds, a drop
// changes no field, says nothing, and is taken again once it has ended.
TEST_F(MainDialog, ADropDuringACommandIsRefusedLikeAClick) {
  std::string game = File("game.sav"), other = File("other.sav");
  _putenv(("BRANNOX_TEST_DUMPER_LOCK=brannox-test-dialog-" + std::to_string(GetCurrentProcessId())).c_str());
  _putenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS=1500");
  winkit::BoxAnswerer boxes({IDOK}, GetCurrentProcessId());
  RunWith([&](HWND main) {
    DumperLock lock;
    ASSERT_EQ(lock.Take(0), DUMPER_LOCK_HELD);
    SetDlgItemTextA(main, IDC_WRITE_FILE, game.c_str());
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDC_RUN_WRITE, BN_CLICKED), 0);
    ASSERT_TRUE(winkit::WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(main, IDC_RUN_WRITE)); }, 5000));
    for (int field : {IDC_WRITE_FILE, IDC_BACKUP_FILE}) {
      POINT at = MiddleOf(main, GetDlgItem(main, field));
      SendMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({other}, at)), 0);
    }
    EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_WRITE_FILE)), game);
    EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_BACKUP_FILE)), "");
    EXPECT_TRUE(boxes.Boxes().empty()) << "the drop said something";
    // The command gives up waiting and says so; then a drop is taken.
    EXPECT_TRUE(boxes.WaitForBoxes(1, 10000));
    EXPECT_TRUE(winkit::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(main, IDC_RUN_WRITE)) != 0; }, 5000));
    POINT at = MiddleOf(main, GetDlgItem(main, IDC_BACKUP_FILE));
    SendMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({other}, at)), 0);
    EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_BACKUP_FILE)), other);
  });
  _putenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS=");
  _putenv("BRANNOX_TEST_DUMPER_LOCK=");
  EXPECT_EQ(boxes.Boxes().size(), 1u) << "only the command's own box";
}

// ---- the paths given at start

TEST_F(MainDialog, APathGivenAtStartGoesIntoTheWriteFieldWhole) {
  std::string game = File("game.sav");
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  SetCurrentDirectoryA(dir_.c_str());
  struct Case {
    std::string given, shown;
  } const kCases[] = {{game, game}, {"game.sav", game}, {dir_ + "\\missing.sav", dir_ + "\\missing.sav"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.given);
    winkit::BoxAnswerer boxes({}, GetCurrentProcessId());
    RunWith(
        [&](HWND main) {
          EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_WRITE_FILE)), c.shown);
          EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_BACKUP_FILE)), "");
        },
        {c.given});
    EXPECT_TRUE(boxes.Boxes().empty());
  }
  SetCurrentDirectoryA(cwd);
}

TEST_F(MainDialog, SeveralPathsOrAFolderGivenAtStartAreRefusedOnceTheWindowShows) {
  std::string one = File("one.sav"), two = File("two.sav"), folder = Folder();
  struct Case {
    std::vector<std::string> given;
    const char* said;
  } const kCases[] = {{{one, two}, kOneFileOnly}, {{folder}, kFolderNotFile}};
  for (const Case& c : kCases) {
    winkit::BoxAnswerer boxes({IDOK}, GetCurrentProcessId());
    HWND shown = nullptr;
    RunWith(
        [&](HWND main) {
          shown = main;
          EXPECT_TRUE(boxes.WaitForBoxes(1, 5000));
          EXPECT_EQ(winkit::TextOf(GetDlgItem(main, IDC_WRITE_FILE)), "");
        },
        c.given);
    std::vector<winkit::BoxInfo> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, c.said);
    EXPECT_EQ(seen[0].owner, shown) << "over the window, once it shows";
  }
}

// ---- a move to a monitor of another DPI

// What a window of the dialog shows after WM_DPICHANGED: the template at
// the new DPI's dialog units, the controls' font at the new size, the
// window where Windows put it, and the icons of the new size.
template <size_t N>
void ExpectLaidOutAt(HWND dlg, const Item (&items)[N], int cx, int cy, int dpi) {
  winkit::BaseUnits units = ShellDlgUnits(dpi);
  ExpectControls(dlg, items, units);
  ExpectClientSize(dlg, cx, cy, units);
  for (HWND child : winkit::ChildrenOf(dlg)) {
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && winkit::ClassOf(child) == "Static") continue;
    LOGFONTA font = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -MulDiv(9, dpi, 72)) << "control " << GetDlgCtrlID(child);
  }
}

TEST_F(MainDialog, AMoveToAnotherDpiLaysTheWindowAndTheAboutBoxOutAgain) {
  RunWith([&](HWND main) {
    for (int dpi : {144, 192, 96}) {
      SCOPED_TRACE(std::to_string(dpi) + " DPI");
      RECT suggested = {120 + dpi / 8, 60, 120 + dpi / 8 + 300 * dpi / 96, 60 + 100 * dpi / 96};
      SendMessageA(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      ExpectLaidOutAt(main, kMainItems, kMainCx, kMainCy, dpi);
      RECT window;
      GetWindowRect(main, &window);
      EXPECT_EQ(window.left, suggested.left);
      EXPECT_EQ(window.top, suggested.top);
      // The size Windows asks for beforehand holds the client area at that
      // DPI. (Its frame is Windows' own: Wine draws it at 96 DPI always.)
      SIZE asked = {0, 0};
      EXPECT_TRUE(SendMessageA(main, 0x02E4 /* WM_GETDPISCALEDSIZE */, dpi, reinterpret_cast<LPARAM>(&asked)));
      RECT client = winkit::DluToPixels(ShellDlgUnits(dpi), 0, 0, kMainCx, kMainCy);
      EXPECT_GT(asked.cx, client.right);
      EXPECT_GT(asked.cy, client.bottom);
      EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(SendMessageA(main, WM_GETICON, ICON_SMALL, 0))),
                winkit::MetricForDpi(SM_CXSMICON, dpi));
      EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(SendMessageA(main, WM_GETICON, ICON_BIG, 0))),
                winkit::MetricForDpi(SM_CXICON, dpi));
    }

    PostMessageA(main, WM_SYSCOMMAND, ID_SYS_ABOUT, 0);
    HWND about = nullptr;
    ASSERT_TRUE(winkit::WaitUntil([&] {
      for (HWND h : winkit::TopWindows(GetCurrentProcessId()))
        if (h != main && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == main) about = h;
      return about != nullptr;
    }, 5000));
    RECT suggested = {200, 100, 500, 300};
    SendMessageA(about, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ExpectLaidOutAt(about, kAboutItems, kAboutCx, kAboutCy, 144);
    HWND iconStatic = GetWindow(about, GW_CHILD);
    EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(SendMessageA(iconStatic, STM_GETICON, 0, 0))), 48);
    RECT iconRect;
    GetClientRect(iconStatic, &iconRect);
    EXPECT_EQ(iconRect.right, 48);
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(winkit::WaitGone(about, 5000));
  });
}

}  // namespace
