// Message maps, the dispatch guard and modal dialogs, on real windows: each
// test runs a dialog from an in-memory template modally while a script
// thread clicks, types and reads the message boxes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "test_support.h"

namespace {

enum { kEdit = 100, kThrow = 101, kCount = 102, kPlainBox = 103 };

struct TestApp : CWinApp {
  // Atomic because the dialog's thread counts while the script thread polls.
  std::atomic<int> helpCommands{0};
  afx_msg void OnHelpCommand() { ++helpCommands; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
  ON_COMMAND(ID_HELP, &TestApp::OnHelpCommand)
END_MESSAGE_MAP()

TestApp theApp;

// Thrown as a pointer to a heap object, the MFC way, so a handler has to catch CFileException by
// pointer.
void ThrowFileNotFound() { throw new CFileException(CFileException::fileNotFound, 2, "C:\\s\\a.sav"); }

// The default origin 0, 0 is the case in which a dialog gets centred; any other position is meant
// to be kept. The edit field comes first among the tab stops, so it has the focus when the dialog
// opens, which the key test relies on.
DialogTemplate MakeTemplate(short x = 0, short y = 0) {
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, x, y, 200, 60, L"test");
  t.Add(kEdit, 0x0081, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 5, 5, 100, 12, L"");
  t.Add(kThrow, 0x0080, WS_TABSTOP, 5, 25, 40, 14, L"throw");
  t.Add(kCount, 0x0080, WS_TABSTOP, 50, 25, 40, 14, L"count");
  t.Add(kPlainBox, 0x0080, WS_TABSTOP, 95, 25, 40, 14, L"box");
  return t;
}

// A dialog that records what reaches it. The script thread polls the atomic counters while the
// dialog runs; the plain members are written on the dialog's thread and read by the tests only
// after RunScripted has returned, so they need no lock.
class TestDlg : public CDialog {
 public:
  explicit TestDlg(const DialogTemplate &t, CWnd *parent = nullptr) : CDialog(t.Get(), parent) {}

  CEdit m_edit;
  std::atomic<int> clicks{0};
  std::atomic<int> afterThrow{0};
  std::vector<UINT> sysCommands;
  std::vector<BOOL> exchanges;
  bool editBoundAtInit = false;
  std::function<void(TestDlg *)> onInit;
  std::function<void()> onCount;

 protected:
  void DoDataExchange(CDataExchange *pDX) override {
    // One entry per exchange, in order: FALSE when the dialog is set up, TRUE when OK saves.
    // Cancelling adds none.
    exchanges.push_back(pDX->m_bSaveAndValidate);
    DDX_Control(pDX, kEdit, m_edit);
  }
  BOOL OnInitDialog() override {
    // Has to come first: the base class runs the data exchange that binds m_edit, and both the
    // check below and onInit look at the dialog after that.
    CDialog::OnInitDialog();
    editBoundAtInit = m_edit.m_hWnd && CWnd::FromHandlePermanent(GetDlgItem(kEdit)) == &m_edit;
    if (onInit) onInit(this);
    // TRUE leaves the focus to the system, which gives it to the first tab stop.
    return TRUE;
  }
  afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
    sysCommands.push_back(id);
    // The system uses the low four bits of a WM_SYSCOMMAND id itself, so they are masked off
    // before comparing. SC_CLOSE, 0xF060, stays 0xF060 and goes on to the base class, which closes
    // the dialog.
    if ((id & 0xFFF0) != 0x0010) CDialog::OnSysCommand(id, lParam);  // 0x0010 is ours
  }
  afx_msg void OnThrow() {
    ThrowFileNotFound();
    ++afterThrow;
  }
  afx_msg void OnCount() {
    // Counted before onCount, which may run another modal dialog and return only when that one has
    // closed.
    ++clicks;
    if (onCount) onCount();
  }
  afx_msg void OnPlainBox() { AfxMessageBox("plain"); }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_BN_CLICKED(kThrow, &TestDlg::OnThrow)
  ON_BN_CLICKED(kCount, &TestDlg::OnCount)
  ON_BN_CLICKED(kPlainBox, &TestDlg::OnPlainBox)
END_MESSAGE_MAP()

void Click(HWND dlg, int id) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// Runs dialog modally on this thread while script drives it from another;
// whatever the script leaves open is cancelled so the test cannot hang.
INT_PTR RunScripted(CDialog &dialog, const std::function<void(HWND)> &script) {
  // Taken before the driver starts, since the driver has to look for windows of this thread and
  // not of its own.
  DWORD thread = GetCurrentThreadId();
  std::thread driver([&] {
    HWND dlg = nullptr;
    if (WaitFor([&] { return (dlg = FindDialogOfThread(thread)) != nullptr; }))
      script(dlg);
    else
      ADD_FAILURE() << "dialog did not appear";
    // Up to 20 rounds, each giving the windows a second to go away by themselves. A message box is
    // cancelled before the dialog, because it sits in a modal loop inside one of the dialog's
    // handlers.
    for (int i = 0; i < 20; ++i) {
      auto anyOpen = [&] { return FindMessageBoxOfThread(thread) || FindDialogOfThread(thread); };
      if (WaitFor([&] { return !anyOpen(); }, 1000)) break;
      HWND box = FindMessageBoxOfThread(thread);
      PostMessageA(box ? box : FindDialogOfThread(thread), WM_COMMAND, IDCANCEL, 0);
    }
  });
  INT_PTR result = dialog.DoModal();
  // After the join the script no longer touches the caller's locals, so the tests can read what it
  // stored in them.
  driver.join();
  return result;
}

class AfxDispatch : public ::testing::Test {
 protected:
  // theApp outlives the test, while the dialog it points to is a local of the test body.
  void TearDown() override { theApp.m_pMainWnd = nullptr; }
  DialogTemplate template_ = MakeTemplate();
};

TEST_F(AfxDispatch, ExceptionLeavingAHandlerIsReportedAndTheDialogCarriesOn) {
  TestDlg dlg(template_);
  theApp.m_pMainWnd = &dlg;
  HWND dlgWnd = nullptr, box = nullptr;
  MessageBoxSeen seen;
  bool boxShown = false, stillWorks = false;
  INT_PTR result = RunScripted(dlg, [&](HWND w) {
    dlgWnd = w;
    // Click posts the message. Sending it would block this thread until the handler returned, and
    // the handler waits in the very box that this thread has to answer.
    Click(w, kThrow);
    boxShown = WaitForMessageBox(GetWindowThreadProcessId(w, nullptr), &seen, &box);
    if (!boxShown) return;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    Click(w, kCount);
    stillWorks = WaitFor([&] { return dlg.clicks == 1; });
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_TRUE(boxShown);
  EXPECT_EQ(seen.text, "没有找到 C:\\s\\a.sav。");
  EXPECT_EQ(seen.caption, "framework_dispatch_test");
  EXPECT_EQ(seen.icon, LoadIconA(nullptr, MAKEINTRESOURCEA(32513) /* IDI_HAND */));
  EXPECT_EQ(seen.owner, dlgWnd);
  EXPECT_EQ(dlg.afterThrow, 0);
  EXPECT_TRUE(stillWorks);
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(AfxDispatch, AppMessageBoxHasTheExclamationIconAndTheAppTitle) {
  TestDlg dlg(template_);
  theApp.m_pMainWnd = &dlg;
  HWND dlgWnd = nullptr, box = nullptr;
  MessageBoxSeen seen;
  bool boxShown = false;
  RunScripted(dlg, [&](HWND w) {
    dlgWnd = w;
    Click(w, kPlainBox);
    boxShown = WaitForMessageBox(GetWindowThreadProcessId(w, nullptr), &seen, &box);
    if (boxShown) PostMessageA(box, WM_COMMAND, IDOK, 0);
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_TRUE(boxShown);
  EXPECT_EQ(seen.text, "plain");
  EXPECT_EQ(seen.caption, "framework_dispatch_test");
  EXPECT_EQ(seen.icon, LoadIconA(nullptr, MAKEINTRESOURCEA(32515) /* IDI_EXCLAMATION */));
  EXPECT_EQ(seen.owner, dlgWnd);
}

TEST(AfxGuard, CallGuardedReportsAndReturns) {
  DWORD thread = GetCurrentThreadId();
  MessageBoxSeen seen;
  bool boxShown = false;
  // There is no dialog here: the guard shows its box on the test's own thread and blocks it, so a
  // second thread must press OK.
  std::thread driver([&] {
    HWND box = nullptr;
    boxShown = WaitForMessageBox(thread, &seen, &box);
    if (boxShown) PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  bool after = false;
  AfxCallGuarded([&] {
    ThrowFileNotFound();
    after = true;
  });
  driver.join();
  ASSERT_TRUE(boxShown);
  EXPECT_FALSE(after);
  EXPECT_EQ(seen.text, "没有找到 C:\\s\\a.sav。");
  EXPECT_EQ(seen.icon, LoadIconA(nullptr, MAKEINTRESOURCEA(32513)));
  // Exceptions of other kinds are not the guard's business.
  EXPECT_THROW(AfxCallGuarded([] { throw 7; }), int);
}

TEST_F(AfxDispatch, KeysAndTheCloseBoxEndTheDialog) {
  const struct {
    const char *name;
    UINT message;
    WPARAM wParam;
    INT_PTR result;
    std::vector<BOOL> exchanges;  // FALSE: at init; TRUE: OK saving
  } cases[] = {
      {"enter in the field", WM_KEYDOWN, VK_RETURN, IDOK, {FALSE, TRUE}},
      {"esc", WM_KEYDOWN, VK_ESCAPE, IDCANCEL, {FALSE}},
      {"close box", WM_SYSCOMMAND, SC_CLOSE, IDCANCEL, {FALSE}},
  };
  for (const auto &c : cases) {
    TestDlg dlg(template_);
    bool focusInField = false;
    INT_PTR result = RunScripted(dlg, [&](HWND w) {
      HWND edit = GetDlgItem(w, kEdit);
      GUITHREADINFO info = {};
      info.cbSize = sizeof info;
      // GetFocus only knows the calling thread's focus, so the dialog thread's is asked for this
      // way.
      focusInField = GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && info.hwndFocus == edit;
      // Keys go to the field, as if typed there, and the modal loop has to turn them into OK or
      // Cancel. The close command goes to the dialog itself.
      PostMessageA(c.message == WM_KEYDOWN ? edit : w, c.message, c.wParam, 0);
      // Waits for the dialog to end by itself, so that the cancel in RunScripted does not decide
      // the result.
      WaitFor([&] { return !IsWindow(w); });
    });
    EXPECT_TRUE(focusInField) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(dlg.exchanges, c.exchanges) << c.name;
  }
}

TEST_F(AfxDispatch, HandledSystemCommandStopsThereOthersReachTheDefault) {
  TestDlg dlg(template_);
  bool openAfterOwnCommand = false;
  INT_PTR result = RunScripted(dlg, [&](HWND w) {
    PostMessageA(w, WM_SYSCOMMAND, 0x0010, 0);
    // The click serves as a marker: messages posted by one thread to another are taken in order,
    // so once it is counted the command 0x0010 has been handled too.
    Click(w, kCount);
    WaitFor([&] { return dlg.clicks == 1; });
    openAfterOwnCommand = IsWindow(w);
    PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    WaitFor([&] { return !IsWindow(w); });
  });
  EXPECT_TRUE(openAfterOwnCommand);
  EXPECT_EQ(dlg.sysCommands, (std::vector<UINT>{0x0010, SC_CLOSE}));
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(AfxDispatch, ControlIsBoundAtInitAndReleasedWithTheDialog) {
  TestDlg dlg(template_);
  RunScripted(dlg, [](HWND w) { PostMessageA(w, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_TRUE(dlg.editBoundAtInit);
  // The C++ objects are still alive here, but their windows are gone, so neither may keep a
  // handle.
  EXPECT_EQ(dlg.m_edit.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(AfxDispatch, HelpKeyReachesTheApplicationsHelpCommand) {
  TestDlg dlg(template_);
  theApp.m_pMainWnd = &dlg;
  // theApp is shared by all tests in this program, so the count starts afresh.
  theApp.helpCommands = 0;
  bool helped = false;
  RunScripted(dlg, [&](HWND w) {
    // What the system sends for F1 in the field (sent: it carries a pointer).
    HELPINFO info = {};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = kEdit;
    DWORD_PTR ignored;
    // The field does not handle WM_HELP itself; the default window procedure passes it to the
    // parent, and from the dialog it must end up as ID_HELP in TestApp's map. The timeout keeps a
    // stuck dialog from blocking the script.
    SendMessageTimeoutA(GetDlgItem(w, kEdit), WM_HELP, 0, reinterpret_cast<LPARAM>(&info), SMTO_NORMAL, 5000, &ignored);
    helped = WaitFor([&] { return theApp.helpCommands == 1; });
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_TRUE(helped);
}

RECT WorkArea() {
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

RECT RectOf(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r;
}

// Whole-number halves lose up to half a pixel: edges 0 and 301 give 150. The tests therefore allow
// a difference of 1.
int CenterX(const RECT &r) { return (r.left + r.right) / 2; }
int CenterY(const RECT &r) { return (r.top + r.bottom) / 2; }

TEST_F(AfxDispatch, DialogAtTheOriginWithoutOwnerOpensCentredInTheWorkArea) {
  TestDlg dlg(template_);
  RECT rect = {};
  RunScripted(dlg, [&](HWND w) {
    rect = RectOf(w);
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  });
  RECT work = WorkArea();
  EXPECT_NEAR(CenterX(rect), CenterX(work), 1);
  EXPECT_NEAR(CenterY(rect), CenterY(work), 1);
}

TEST_F(AfxDispatch, DialogPlacedByItsTemplateOrMovedAtInitStaysThere) {
  DialogTemplate placed = MakeTemplate(10, 10);
  TestDlg byTemplate(placed);
  TestDlg moved(template_);
  // The zero width and height are ignored because of SWP_NOSIZE; only the position changes.
  moved.onInit = [](TestDlg *d) { SetWindowPos(d->m_hWnd, nullptr, 7, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER); };
  for (TestDlg *dlg : {&byTemplate, &moved}) {
    RECT rect = {};
    RunScripted(*dlg, [&](HWND w) {
      rect = RectOf(w);
      PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    });
    // A loose limit, since the template's 10, 10 are dialog units whose size in pixels depends on
    // the font. It only has to tell a kept position from a centred one.
    EXPECT_LT(rect.left, 40);
    EXPECT_LT(rect.top, 40);
  }
}

// The inner dialog opens from a click in the outer one (the main window),
// which its initialisation put at outerPos.
RECT InnerOver(const DialogTemplate &t, POINT outerPos, RECT *outerRect) {
  TestDlg outer(t);
  // The inner dialog is built without a parent, so it is the main window that has to become its
  // owner; the script checks this below.
  theApp.m_pMainWnd = &outer;
  outer.onInit = [&](TestDlg *d) {
    SetWindowPos(d->m_hWnd, nullptr, outerPos.x, outerPos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  };
  DialogTemplate smaller(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 40, L"inner");
  TestDlg inner(smaller);
  // Runs inside the outer dialog's click handler, so two modal loops are nested on one thread.
  outer.onCount = [&] { inner.DoModal(); };
  RECT innerRect = {};
  RunScripted(outer, [&](HWND w) {
    *outerRect = RectOf(w);
    Click(w, kCount);
    DWORD thread = GetWindowThreadProcessId(w, nullptr);
    HWND in = nullptr;
    if (WaitFor([&] { return (in = FindDialogOfThread(thread, w)) != nullptr; })) {
      innerRect = RectOf(in);
      EXPECT_EQ(GetWindow(in, GW_OWNER), w);
      PostMessageA(in, WM_COMMAND, IDCANCEL, 0);
      // The inner dialog must be gone before the outer one is cancelled, or the outer would be
      // closed while its click handler is still running.
      WaitFor([&] { return !IsWindow(in); });
    }
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  });
  return innerRect;
}

TEST_F(AfxDispatch, DialogOpensCentredOverItsOwner) {
  RECT outer;
  RECT inner = InnerOver(template_, {100, 120}, &outer);
  EXPECT_NEAR(CenterX(inner), CenterX(outer), 1);
  EXPECT_NEAR(CenterY(inner), CenterY(outer), 1);
}

TEST_F(AfxDispatch, DialogCentredOverAnOwnerAtTheEdgeStaysInsideTheWorkArea) {
  RECT work = WorkArea();
  RECT outer;
  // In a work area of 1920 by 1040 the owner's corner is put at 1860, 1010, so most of the owner
  // lies outside. Exact centring would push the inner dialog out as well; it must instead touch
  // the right and bottom edges.
  RECT inner = InnerOver(template_, {work.right - 60, work.bottom - 30}, &outer);
  EXPECT_EQ(inner.right, work.right);
  EXPECT_EQ(inner.bottom, work.bottom);
  EXPECT_GT(inner.left, work.left);
}

}  // namespace
