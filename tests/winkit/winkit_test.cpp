// The kit against real windows: message boxes of this process and of a
// second one, the answerer, dialog controls in dialog units, the file
// dialog, screenshots and launched processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/winkit/sample_dialog.h"
#include "tests/winkit/winkit.h"

using namespace winkit;

namespace {

// Runs the kit against live windows, some opened by the test itself and some by a helper exe that
// reports its outcome as an exit code. MessageBoxA blocks the thread that calls it, so a box of
// this process is found and answered from a second thread, either a BoxAnswerer or one started in
// the test. A box or dialog of the helper can be driven from the test thread, which then waits for
// the exit code. One table of box cases feeds three tests, and two others share the check of the
// sample dialog's controls.
const char kCaption[] = "确认操作";
const char kText[] = "写入存档到卡带，请确认！";

// The quotes keep a folder with spaces in one argument; callers append the helper's arguments
// after a space.
std::string Target() { return "\"" + ExeDir() + "winkit_target.exe\""; }

// Deletes a leftover of the same name, so a later check sees only what this run wrote. The process
// id keeps parallel runs apart.
std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  std::string path = std::string(dir) + "winkit_" + std::to_string(GetCurrentProcessId()) + "_" + name;
  DeleteFileA(path.c_str());
  return path;
}

// A file that cannot be opened reads as an empty string. The cancelled file dialog relies on this,
// as the helper then writes no file.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One kind of box and what the kit should report for it. The buttons must be in ascending id
// order, as BoxInfo lists them (IDYES is 6, IDNO is 7), and the answer must be one of them.
struct BoxCase {
  UINT flags;
  BoxIcon icon;
  std::vector<int> buttons;
  int answer;
};

// MB_ICONWARNING and MB_ICONEXCLAMATION are the same flag, so the first and last rows differ only
// in the answer. The row without an icon expects None, which is distinct from Unknown, the result
// when nothing matches.
const BoxCase kBoxCases[] = {
    {MB_OKCANCEL | MB_ICONWARNING, BoxIcon::Exclamation, {IDOK, IDCANCEL}, IDCANCEL},
    {MB_OK | MB_ICONHAND, BoxIcon::Stop, {IDOK}, IDOK},
    {MB_YESNO | MB_ICONQUESTION, BoxIcon::Question, {IDYES, IDNO}, IDNO},
    {MB_OK | MB_ICONASTERISK, BoxIcon::Information, {IDOK}, IDOK},
    {MB_YESNO, BoxIcon::None, {IDYES, IDNO}, IDYES},
    {MB_OKCANCEL | MB_ICONEXCLAMATION, BoxIcon::Exclamation, {IDOK, IDCANCEL}, IDOK},
};

// A plain visible top-level window to own the boxes.
class Owner {
 public:
  // STATIC is a predefined window class, so nothing has to be registered first.
  Owner() {
    wnd_ = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 10, 10, 100, 50, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  }
  ~Owner() { DestroyWindow(wnd_); }
  HWND wnd() const { return wnd_; }

 private:
  HWND wnd_;
};

TEST(MessageBoxes, ReadsCaptionTextButtonsAndIconOfThisProcess) {
  Owner owner;
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(IconName(c.icon));
    // Must exist before the MessageBoxA call, which returns only once a button has been pressed.
    BoxAnswerer answerer({c.answer});
    int result = MessageBoxA(owner.wnd(), kText, kCaption, c.flags);
    EXPECT_EQ(result, c.answer);
    // The answerer keeps its records on its own thread, so MessageBoxA may return before they are
    // complete; wait before reading them.
    ASSERT_TRUE(answerer.WaitForBoxes(1, 5000));
    std::vector<BoxInfo> boxes = answerer.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].text, kText);
    EXPECT_EQ(boxes[0].buttons, c.buttons);
    EXPECT_EQ(boxes[0].icon, c.icon) << IconName(boxes[0].icon);
    EXPECT_EQ(boxes[0].owner, owner.wnd());
    EXPECT_EQ(answerer.Unexpected(), 0u);
  }
}

// The handle comparison and the pixel comparison agree on every kind.
TEST(MessageBoxes, PixelsTellTheSameIconAsTheHandle) {
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(IconName(c.icon));
    BoxIcon seen = BoxIcon::Unknown;
    // Taken outside the lambda, where the same call would name the reader thread instead of the
    // one showing the box.
    DWORD thread = GetCurrentThreadId();
    std::thread reader([&] {
      BoxQuery query;
      query.threadId = thread;
      HWND box = FindMessageBox(query, 5000);
      if (!box) return;
      seen = IconByPixels(box);
      PostClick(box, c.buttons[0]);
    });
    MessageBoxA(nullptr, kText, kCaption, c.flags);
    // The join orders the reader's write to seen before the check below, so no lock is needed.
    reader.join();
    EXPECT_EQ(seen, c.icon) << IconName(seen);
  }
}

TEST(MessageBoxes, ReadsBoxesOfAnotherProcess) {
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(IconName(c.icon));
    Process target;
    // The helper accepts this mode only with exactly five argv entries, so the unquoted caption
    // and text must not contain spaces. It parses the decimal flags with strtoul.
    ASSERT_TRUE(target.Start(Target() + " box " + std::to_string(c.flags) + " " + kCaption + " " + "message"));
    BoxQuery query;
    query.processId = target.Id();
    HWND box = FindMessageBox(query, 10000);
    ASSERT_NE(box, nullptr);
    BoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(info.caption, kCaption);
    EXPECT_EQ(info.text, "message");
    EXPECT_EQ(info.buttons, c.buttons);
    EXPECT_EQ(info.icon, c.icon) << IconName(info.icon);
    EXPECT_EQ(info.owner, nullptr);
    ASSERT_TRUE(PostClick(box, c.answer));
    DWORD code = 0;
    ASSERT_TRUE(target.WaitExit(10000, &code));
    // The helper returns MessageBoxA's result from main, so the exit code is the button pressed.
    EXPECT_EQ(code, static_cast<DWORD>(c.answer));
  }
}

TEST(MessageBoxes, FindHonoursOwnerAndProcess) {
  Owner owner;
  Owner other;
  // Each flag starts at the value that fails its check, so a search that never ran cannot pass.
  bool wrongOwner = true, ownProcess = false, otherProcess = true;
  std::thread finder([&] {
    BoxQuery mine;
    mine.processId = GetCurrentProcessId();
    HWND box = FindMessageBox(mine, 5000);
    ownProcess = box != nullptr;
    BoxQuery byOther;
    byOther.owner = other.wnd();
    // This search and the next are meant to find nothing and use up their 200 ms while the box
    // stays open; the click comes only afterwards.
    wrongOwner = FindMessageBox(byOther, 200) != nullptr;
    BoxQuery elsewhere;
    elsewhere.processId = GetCurrentProcessId() + 4;
    otherProcess = FindMessageBox(elsewhere, 200) != nullptr;
    PostClick(box, IDOK);
  });
  MessageBoxA(owner.wnd(), "x", "y", MB_OK);
  finder.join();
  EXPECT_TRUE(ownProcess);
  EXPECT_FALSE(wrongOwner);
  EXPECT_FALSE(otherProcess);
}

TEST(MessageBoxes, DialogsWithManyLabelsAreNotMessageBoxes) {
  HWND dlg = winkit_sample::Create("not a box");
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(IsMessageBox(dlg));
  DestroyWindow(dlg);
}

TEST(BoxAnswerer, AnswersBeyondTheScriptWithTheDefaultButton) {
  BoxAnswerer answerer({IDNO});
  EXPECT_EQ(MessageBoxA(nullptr, "first", kCaption, MB_YESNO), IDNO);
  // MB_DEFBUTTON2 makes Cancel the default here, so an answerer that simply pressed OK on extra
  // boxes would be caught.
  EXPECT_EQ(MessageBoxA(nullptr, "second", kCaption, MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "third", kCaption, MB_OK), IDOK);
  ASSERT_TRUE(answerer.WaitForBoxes(3, 5000));
  std::vector<BoxInfo> boxes = answerer.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "first");
  EXPECT_EQ(boxes[1].text, "second");
  EXPECT_EQ(boxes[2].text, "third");
  EXPECT_EQ(answerer.Pressed(), (std::vector<int>{IDNO, IDCANCEL, IDOK}));
  // Three boxes against one scripted answer leave two.
  EXPECT_EQ(answerer.Unexpected(), 2u);
}

TEST(BoxAnswerer, WatchesAnotherProcess) {
  Process target;
  // 0x24 is MB_YESNO (4) plus MB_ICONQUESTION (0x20).
  ASSERT_TRUE(target.Start(Target() + " box 0x24 title question"));
  // The process id is known only after Start. A box that is already up by then simply waits for
  // its answer.
  BoxAnswerer answerer({IDYES}, target.Id());
  DWORD code = 0;
  ASSERT_TRUE(target.WaitExit(10000, &code));
  EXPECT_EQ(code, static_cast<DWORD>(IDYES));
  ASSERT_TRUE(answerer.WaitForBoxes(1, 2000));
  EXPECT_EQ(answerer.Boxes()[0].text, "question");
  EXPECT_EQ(answerer.Boxes()[0].icon, BoxIcon::Question);
}

// Compares the dialog with the template table index by index, which works because ListControls is
// expected to keep template order. The size is asserted first so that no index runs past the
// table. The caller supplies the base units, as their source differs between an own and a foreign
// dialog.
void ExpectSampleControls(HWND dlg, const BaseUnits& units) {
  std::vector<ControlInfo> controls = ListControls(dlg);
  ASSERT_EQ(controls.size(), winkit_sample::kItemCount);
  for (size_t i = 0; i < controls.size(); ++i) {
    const winkit_sample::Item& item = winkit_sample::kItems[i];
    const ControlInfo& c = controls[i];
    SCOPED_TRACE(item.text);
    EXPECT_EQ(c.id, item.id);
    EXPECT_EQ(c.className, item.className);
    EXPECT_EQ(c.text, item.text);
    // The dialog manager turns an edit's WS_BORDER into a sunken client edge.
    bool edit = c.className == "Edit" && (item.style & WS_BORDER);
    EXPECT_EQ(c.style, edit ? item.style & ~WS_BORDER : item.style);
    EXPECT_EQ(c.exStyle & WS_EX_CLIENTEDGE, edit ? DWORD(WS_EX_CLIENTEDGE) : 0u);
    RECT want = DluToPixels(units, item.x, item.y, item.cx, item.cy);
    EXPECT_EQ(c.rect.left, want.left);
    EXPECT_EQ(c.rect.top, want.top);
    EXPECT_EQ(c.rect.right, want.right);
    EXPECT_EQ(c.rect.bottom, want.bottom);
  }
  RECT client;
  GetClientRect(dlg, &client);
  // The client area starts at 0,0, so right and bottom are its width and height. With base units
  // of 8 by 16, 301 by 74 dialog units make 602 by 148 pixels.
  RECT want = DluToPixels(units, 0, 0, winkit_sample::kWidth, winkit_sample::kHeight);
  EXPECT_EQ(client.right, want.right);
  EXPECT_EQ(client.bottom, want.bottom);
}

TEST(Controls, ListsTemplateOrderAndDialogUnitsInProcess) {
  HWND dlg = winkit_sample::Create("sample");
  ASSERT_NE(dlg, nullptr);
  BaseUnits mapped = BaseUnitsOf(dlg);
  BaseUnits byFont = BaseUnitsForFont("MS Shell Dlg", 9);
  // Without this, two failed measurements of 0 would agree with each other and pass.
  EXPECT_GT(mapped.x, 0);
  EXPECT_EQ(mapped.x, byFont.x);
  EXPECT_EQ(mapped.y, byFont.y);
  ExpectSampleControls(dlg, mapped);
  DestroyWindow(dlg);
}

TEST(Controls, ListsControlsOfAnotherProcess) {
  Process target;
  ASSERT_TRUE(target.Start(Target() + " dialog 关于样本"));
  HWND dlg = target.WaitForWindow("关于样本", 10000, "#32770");
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(BaseUnitsOf(dlg).x, 0);  // MapDialogRect refuses a foreign dialog
  ExpectSampleControls(dlg, BaseUnitsForFont("MS Shell Dlg", 9));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(dlg, GWL_EXSTYLE)) & WS_EX_APPWINDOW, DWORD(WS_EX_APPWINDOW));
  // The focus sits in the first tab stop; Esc there ends the dialog.
  HWND focus = nullptr;
  // The dialog can be found before its thread has set the focus, so poll; the lambda stores the
  // handle it tests. After a timeout the handle is null and the id check fails.
  WaitUntil([&] { return (focus = FocusOf(dlg)) != nullptr; }, 2000);
  EXPECT_EQ(GetDlgCtrlID(focus), 1000);
  PostKey(focus, VK_ESCAPE);
  DWORD code = 0;
  ASSERT_TRUE(target.WaitExit(10000, &code));
  EXPECT_EQ(code, static_cast<DWORD>(IDCANCEL));
}

struct FileDialogCase {
  const char* mode;
  bool accept;
};

TEST(FileDialog, SetsTheNameAndPressesOkOrCancel) {
  for (FileDialogCase c : {FileDialogCase{"save", true}, FileDialogCase{"open", true}, FileDialogCase{"save", false}}) {
    SCOPED_TRACE(std::string(c.mode) + (c.accept ? " ok" : " cancel"));
    std::string out = TempPath("chosen.txt");
    // The helper sets no flag that demands an existing file, so the open dialog also accepts this
    // name.
    std::string chosen = TempPath("不存在的存档.sav");
    Process target;
    ASSERT_TRUE(target.Start(Target() + " " + c.mode + " \"" + out + "\""));
    HWND dlg = FindFileDialog(target.Id(), 10000);
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(FileNameEdit(dlg), nullptr);
    EXPECT_EQ(ClassOf(FileNameEdit(dlg)), "Edit");
    if (c.accept)
      ASSERT_TRUE(AcceptFileDialog(dlg, chosen));
    else
      ASSERT_TRUE(CancelFileDialog(dlg));
    DWORD code = 0;
    ASSERT_TRUE(target.WaitExit(10000, &code));
    // The helper returns 92 when it cannot write the path, so 1 stands for both OK and a written
    // file.
    EXPECT_EQ(code, c.accept ? 1u : 0u);
    EXPECT_EQ(ReadFileText(out), c.accept ? chosen : "");
    EXPECT_EQ(GetFileAttributesA(chosen.c_str()), INVALID_FILE_ATTRIBUTES);  // nothing created
    DeleteFileA(out.c_str());
  }
}

TEST(Screenshots, CaptureWhatIsOnTheScreen) {
  // A window filled with a known colour, then its pixels from the screen.
  HBRUSH brush = CreateSolidBrush(RGB(0x20, 0xC0, 0x40));
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = brush;
  wc.lpszClassName = "winkit_fill";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(WS_EX_TOPMOST, "winkit_fill", "", WS_POPUP | WS_VISIBLE, 50, 60, 80, 40, nullptr,
                             nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);
  UpdateWindow(wnd);
  bool filled = WaitUntil(
      [&] {
        // This thread owns the window, so its messages must be dispatched during the wait for it
        // to be painted.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // Right and bottom are exclusive: 50 + 80 and 60 + 40.
        Image shot = CaptureScreen({50, 60, 130, 100});
        // The width test comes first and keeps an empty image from being indexed. Pixels are
        // 0x00RRGGBB, while RGB() puts red in the low byte.
        return shot.width == 80 && shot.pixels[0] == 0x20C040 && shot.pixels.back() == 0x20C040;
      },
      3000);
  EXPECT_TRUE(filled);

  std::string png = TempPath("shot.png");
  std::string bmp = TempPath("shot.bmp");
  ASSERT_TRUE(SaveScreenshot(wnd, png));
  ASSERT_TRUE(SaveScreenshot(wnd, bmp));
  std::string p = ReadFileText(png);
  std::string b = ReadFileText(bmp);
  // A PNG has its width in bytes 16 to 19 and its height in bytes 20 to 23, so offset 23 must
  // exist.
  ASSERT_GT(p.size(), 24u);
  EXPECT_EQ(p.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<unsigned char>(p[19]), 80u);  // width, big-endian, low byte
  EXPECT_EQ(static_cast<unsigned char>(p[23]), 40u);
  // 54 bytes of headers, then 24-bit rows of 240 bytes, a multiple of 4 that needs no padding:
  // 9654 in all. With one colour throughout, the row order does not matter to the byte checks.
  ASSERT_EQ(b.size(), 54u + 80 * 3 * 40);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(b[54]), 0x40u);  // blue, green, red of a pixel
  EXPECT_EQ(static_cast<unsigned char>(b[55]), 0xC0u);
  EXPECT_EQ(static_cast<unsigned char>(b[56]), 0x20u);
  DestroyWindow(wnd);
  DeleteObject(brush);
  DeleteFileA(png.c_str());
  DeleteFileA(bmp.c_str());
}

TEST(Processes, PassEnvironmentAndExitCode) {
  std::string out = TempPath("env.txt");
  Process target;
  ASSERT_TRUE(target.Start(Target() + " env BRANNOX_WINKIT_PROBE \"" + out + "\"",
                           {{"BRANNOX_WINKIT_PROBE", "C:\\状态\\sim.state"}}));
  // Starts at a failing value, so a code that was never stored cannot pass for 0.
  DWORD code = 1;
  ASSERT_TRUE(target.WaitExit(10000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadFileText(out), "C:\\状态\\sim.state");
  DeleteFileA(out.c_str());

  Process bad;
  // An unknown mode falls through to the helper's last return, 2.
  ASSERT_TRUE(bad.Start(Target() + " nonsense"));
  ASSERT_TRUE(bad.WaitExit(10000, &code));
  EXPECT_EQ(code, 2u);
}

TEST(Processes, KillEndsAWindowThatNeverCloses) {
  Process target;
  ASSERT_TRUE(target.Start(Target() + " dialog lingering"));
  ASSERT_NE(target.WaitForWindow("lingering", 10000), nullptr);
  // Shows that the dialog is still running, so its end can be put down to Kill.
  EXPECT_FALSE(target.WaitExit(100));
  target.Kill();
  EXPECT_FALSE(target.Running());
  EXPECT_TRUE(WaitUntil([] { return FindWindowA(nullptr, "lingering") == nullptr; }, 5000));
}

// What a stopped run leaves: a read-only file named outside the ANSI code
// page, two folders deep, and a folder that is still the current one.
TEST(ScratchFolders, AFreshFolderIsEmptyWhateverAnEarlierRunLeft) {
  const std::string name = "winkit_" + std::to_string(GetCurrentProcessId()) + "_fresh";
  std::string first = FreshFolder(name);
  ASSERT_FALSE(first.empty());
  std::wstring deep = AnsiToWide(first) + L"\\sub";
  ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  // The last character before the extension lies above U+FFFF and takes two UTF-16 units.
  std::wstring file = deep + L"\\\u30bb\u30fc\u30d6\U0001F3AE.sav";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The file was opened without sharing, so an open handle would block its deletion.
  CloseHandle(h);

  std::string again = FreshFolder(name);
  // The same path again means the old tree was removed, not avoided by choosing another name.
  EXPECT_EQ(again, first) << "the leftover was in the way";
  EXPECT_EQ(GetFileAttributesW(deep.c_str()), INVALID_FILE_ATTRIBUTES);

  char here[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, here);
  ASSERT_TRUE(SetCurrentDirectoryA(again.c_str()));
  std::string third = FreshFolder(name);
  // Restored before the assertion, so a failure does not leave the process in the scratch folder,
  // and so that the folder can be removed at the end.
  SetCurrentDirectoryA(here);
  ASSERT_FALSE(third.empty());
  // Wine, like Windows, removes no process's current folder.
  EXPECT_NE(third, again);
  EXPECT_NE(GetFileAttributesA(third.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(RemoveTree(AnsiToWide(third)));
  EXPECT_TRUE(RemoveTree(AnsiToWide(again)));
}

TEST(Texts, AnsiAndUtf8RoundTrip) {
  // The literal is in code page 936, two bytes a character; the escapes are the same two
  // characters in UTF-8, three bytes each.
  EXPECT_EQ(AnsiToUtf8("存档"), "\xE5\xAD\x98\xE6\xA1\xA3");
  EXPECT_EQ(Utf8ToAnsi("\xE5\xAD\x98\xE6\xA1\xA3"), "存档");
}

}  // namespace
