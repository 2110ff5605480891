// Brannox's own thin framework layer, window part: command targets with
// message maps, windows, modal dialogs, control binding and the application.
#pragma once

#include "afx/afx.h"

#include <shellapi.h>  // HDROP

#define afx_msg

// The framework's help command (F1) and the base of dialog help topics.
#define ID_HELP 0xE146
#define HID_BASE_RESOURCE 0x20000

class CCmdTarget;
class CWnd;
class CWinApp;

// One message map row: a window message, or a WM_COMMAND with its
// notification code and control/command id. The thunk calls the handler.
typedef LRESULT (*AFX_PMSG)(CCmdTarget *target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  AFX_PMSG pfn;  // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP *(*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY *lpEntries;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP *GetThisMessageMap(); \
  virtual const AFX_MSGMAP *GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP *theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                   \
  {0, 0, 0, nullptr}                                                        \
  }                                                                         \
  ;                                                                         \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &messageMap;                                                       \
  }

#define ON_WM_SYSCOMMAND()                                                     \
  {WM_SYSCOMMAND, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM l) -> LRESULT {      \
     static_cast<ThisClass *>(t)->OnSysCommand(static_cast<UINT>(w), l);        \
     return 0;                                                                  \
   }},
#define ON_WM_PAINT()                                                   \
  {WM_PAINT, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {        \
     static_cast<ThisClass *>(t)->OnPaint();                             \
     return 0;                                                           \
   }},
#define ON_WM_QUERYDRAGICON()                                                     \
  {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {          \
     return reinterpret_cast<LRESULT>(static_cast<ThisClass *>(t)->OnQueryDragIcon()); \
   }},
#define ON_WM_DROPFILES()                                               \
  {WM_DROPFILES, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM) -> LRESULT {   \
     static_cast<ThisClass *>(t)->OnDropFiles(reinterpret_cast<HDROP>(w)); \
     return 0;                                                           \
   }},
#define ON_CONTROL(code, id, memberFxn)                                  \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id),           \
   [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                        \
     (static_cast<ThisClass *>(t)->*(memberFxn))();                      \
     return 0;                                                           \
   }},
// Any other message, to a member LRESULT handler(WPARAM, LPARAM) whose
// result is the window procedure's.
#define ON_MESSAGE(message, memberFxn)                                   \
  {static_cast<UINT>(message), 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM l) -> LRESULT { \
     return (static_cast<ThisClass *>(t)->*(memberFxn))(w, l);          \
   }},
// Menu commands, accelerators and button clicks all arrive with code 0.
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

class CCmdTarget : public CObject {
 public:
  // Runs the WM_COMMAND row for (id, code) of this object's maps, most
  // derived first. FALSE: no row.
  virtual BOOL OnCmdMsg(UINT id, int code);

 protected:
  static const AFX_MSGMAP *GetThisMessageMap();
  virtual const AFX_MSGMAP *GetMessageMap() const;
  const AFX_MSGMAP_ENTRY *FindEntry(UINT message, UINT code, UINT id) const;
};

class CWnd : public CCmdTarget {
  DECLARE_MESSAGE_MAP()

 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd;
  UINT m_nIDHelp;  // help topic, without HID_BASE_RESOURCE

  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd *FromHandlePermanent(HWND hwnd);

  // Routes the window's messages through this object's message map.
  BOOL SubclassWindow(HWND hwnd);
  HWND UnsubclassWindow();

  // In UTF-16 characters.
  int GetWindowTextLength() const;
  // UTF-8, both ways.
  std::string GetWindowText() const;
  void SetWindowText(LPCSTR text);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT rect) const;
  HMENU GetSystemMenu(BOOL revert) const;
  HICON SetIcon(HICON icon, BOOL big);
  HWND GetDlgItem(int id) const;
  void CenterWindow();
  // Files dropped on the window arrive as WM_DROPFILES (ON_WM_DROPFILES).
  void DragAcceptFiles(BOOL accept = TRUE);

  // Map lookup, then the default handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // Default handling of the message now being dispatched.
  LRESULT Default();

  // Base handlers: each passes its message on to the default handling.
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  // F1: sends ID_HELP to the main window.
  afx_msg BOOL OnHelpInfo(HELPINFO *info);

 protected:
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
  void Attach(HWND hwnd);
  void Detach();

  WNDPROC m_pfnSuper;

  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
};

class CEdit : public CWnd {};

class CDataExchange {
 public:
  CDataExchange(CWnd *dlgWnd, BOOL saveAndValidate);
  BOOL m_bSaveAndValidate;
  CWnd *m_pDlgWnd;
};

// Binds the dialog's control id to control, once (no value transfer).
void DDX_Control(CDataExchange *pDX, int id, CWnd &control);

class CDialog : public CWnd {
  DECLARE_MESSAGE_MAP()

 public:
  // Template from the program's resources.
  explicit CDialog(UINT idTemplate, CWnd *parent = nullptr);
  // Template in memory (DLGTEMPLATE or DLGTEMPLATEEX), kept by the caller.
  explicit CDialog(LPCDLGTEMPLATE dialogTemplate, CWnd *parent = nullptr);

  // Runs the Win32 dialog manager's modal loop; the EndDialog result, -1 when
  // the dialog cannot be created.
  virtual INT_PTR DoModal();
  // Base: the data exchange towards the controls. TRUE: focus left to the system.
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);
  // Moves the focus to control the dialog manager's way (WM_NEXTDLGCTL),
  // which also moves the default-button look.
  void GotoDlgCtrl(HWND control);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  BOOL OnCmdMsg(UINT id, int code) override;

  // The DPI the dialog is laid out at now.
  UINT GetDpi() const { return m_nDpi; }

 protected:
  CDialog();
  virtual void DoDataExchange(CDataExchange *pDX);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // WM_DPICHANGED: the window is now on a monitor of another DPI. Base:
  // lays the controls out again from the template's dialog units, in the
  // template's font at the new DPI, and gives the window its size there at
  // the suggested place. Overrides call it first, then redraw their images.
  virtual void OnDpiChanged(UINT dpi, const RECT *suggested);

  LPCDLGTEMPLATE m_lpDialogTemplate;
  CWnd *m_pParentWnd;

 private:
  // What of the template (an extended one with a font) the layout needs.
  struct Layout {
    short cx = 0, cy = 0;
    WORD points = 0;
    struct Item {
      short x, y, cx, cy;
    };
    std::vector<Item> items;
  };
  bool ReadTemplate(Layout *layout) const;
  HFONT CreateFontForDpi(const Layout &layout, UINT dpi, SIZE *units) const;
  SIZE WindowSizeForDpi(const Layout &layout, SIZE units, UINT dpi) const;
  bool LayOutForDpi(UINT dpi, const RECT *suggested);
  bool SizeForDpi(UINT dpi, SIZE *size) const;
  void PrepareDpi();

  BOOL m_bCenterAfterInit;
  LPCDLGTEMPLATE m_pTemplateInUse = nullptr;
  HFONT m_hFont = nullptr;  // the controls' font once laid out here
  UINT m_nDpi = 96;
};

class CDC : public CObject {
 public:
  CDC() : m_hDC(nullptr) {}
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  HDC m_hDC;
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd *wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps;

 private:
  HWND m_hWnd;
};

// Shows the wait cursor while it lives, for synchronous work inside a
// handler (the window takes no input then). Nests: when the outermost one
// goes, on any way out of its scope, the cursor from before it comes back.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor &) = delete;
  CWaitCursor &operator=(const CWaitCursor &) = delete;
};

class CWinThread : public CCmdTarget {
 public:
  CWinThread() : m_pMainWnd(nullptr) {}
  CWnd *m_pMainWnd;
  virtual BOOL InitInstance() { return TRUE; }
  // The message loop; ends with ExitInstance's result.
  virtual int Run();
  virtual int ExitInstance() { return 0; }
};

class CWinApp : public CWinThread {
  DECLARE_MESSAGE_MAP()

 public:
  // The one application object; registers itself for AfxGetApp. The title
  // defaults to the program file name without folder and extension.
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;

  LPCSTR m_pszAppName;
  LPCSTR m_pszRegistryKey;    // stored only: nothing is read or written
  LPCSTR m_pszHelpFilePath;   // the program path with the extension ".HLP"
  HINSTANCE m_hInstance;

  BOOL InitInstance() override;
  HICON LoadIcon(UINT id) const;
  void SetRegistryKey(LPCSTR key);
  // Behind AfxMessageBox; type already carries its icon.
  virtual int DoMessageBox(LPCSTR text, UINT type, UINT helpId);
  // The platform help viewer for m_pszHelpFilePath; "启动帮助失败。" ("The
  // help could not be started.") when it cannot start.
  void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);
  // ID_HELP: the main window's topic.
  afx_msg void OnHelp();

 private:
  std::string m_strAppName;
  std::string m_strRegistryKey;
  std::string m_strHelpFilePath;
};

// The DPI the window is drawn at: its monitor's under per-monitor
// awareness (Windows 10 1607 on), else the system's.
UINT AfxGetWindowDpi(HWND hwnd);
// A system metric (SM_CXICON, ...) at that DPI.
int AfxGetMetricForDpi(int index, UINT dpi);
// Icon id of the program's resources from its image of the size the two
// metrics give at dpi (SM_CXICON and SM_CYICON, SM_CXSMICON and
// SM_CYSMICON); the caller destroys it.
HICON AfxLoadIconForDpi(UINT id, int widthMetric, int heightMetric, UINT dpi);

// The files of a drop (UTF-8 paths, in the shell's order) and where on the
// window's client area they fell ((-1, -1) outside it); the drop is
// finished with. Empty when
// the shell cannot be read.
std::vector<std::string> AfxDroppedFiles(HDROP drop, POINT *point);
// The arguments the program was started with, its own name left out, split
// as the shell and the C runtime split them (quotes hold blanks together).
std::vector<std::string> AfxCommandLineArguments();

CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// No ActiveX controls here: nothing to prepare.
inline void AfxEnableControlContainer() {}
// Behind WinMain (afx_winmain): runs the application object.
int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand);
