// Modal dialogs on the Win32 dialog manager, and control binding.
#include "afx/afximpl.h"
#include "afx/afxwin.h"

namespace {

// The dialog whose window the dialog manager is creating right now.
thread_local CDialog *t_creating;

// The template's position and style, DLGTEMPLATE or DLGTEMPLATEEX.
#pragma pack(push, 2)
struct DialogTemplateEx {
  WORD dlgVer;
  WORD signature;
  DWORD helpID;
  DWORD exStyle;
  DWORD style;
  WORD cDlgItems;
  short x, y, cx, cy;
};
#pragma pack(pop)

// Placed at (0, 0) with no centring or absolute-position style: the dialog
// manager leaves it in the corner, so we centre it ourselves.
bool WantsCentring(LPCDLGTEMPLATE t) {
  auto ex = reinterpret_cast<const DialogTemplateEx *>(t);
  bool extended = ex->dlgVer == 1 && ex->signature == 0xFFFF;
  DWORD style = extended ? ex->style : t->style;
  short x = extended ? ex->x : t->x, y = extended ? ex->y : t->y;
  return x == 0 && y == 0 && !(style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN));
}

}  // namespace

// The dialog manager calls this from its default window procedure. The first
// call binds the new window to its CDialog and routes its messages through
// AfxWndProc from then on; afterwards everything is left to the manager.
INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWnd::FromHandlePermanent(hwnd) || !t_creating) return FALSE;
  CDialog *dialog = t_creating;
  t_creating = nullptr;
  dialog->SubclassWindow(hwnd);
  if (message == WM_INITDIALOG) return AfxDispatch(dialog, message, wParam, lParam);
  return FALSE;
}

// ---- CDataExchange

CDataExchange::CDataExchange(CWnd *dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

void DDX_Control(CDataExchange *pDX, int id, CWnd &control) {
  if (control.m_hWnd) return;
  control.SubclassWindow(pDX->m_pDlgWnd->GetDlgItem(id));
}

// ---- CDialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : m_lpDialogTemplate(nullptr), m_pParentWnd(nullptr), m_bCenterAfterInit(FALSE) {}

CDialog::CDialog(UINT idTemplate, CWnd *parent) : CDialog() {
  m_nIDHelp = idTemplate;
  m_pParentWnd = parent;
}

CDialog::CDialog(LPCDLGTEMPLATE dialogTemplate, CWnd *parent) : CDialog() {
  m_lpDialogTemplate = dialogTemplate;
  m_pParentWnd = parent;
}

INT_PTR CDialog::DoModal() {
  HINSTANCE instance = AfxGetResourceHandle();
  LPCDLGTEMPLATE dialogTemplate = m_lpDialogTemplate;
  if (!dialogTemplate) {
    HRSRC found = AfxFindResource(m_nIDHelp, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
    dialogTemplate = loaded ? static_cast<LPCDLGTEMPLATE>(::LockResource(loaded)) : nullptr;
  }
  if (!dialogTemplate) return -1;
  m_bCenterAfterInit = WantsCentring(dialogTemplate);
  m_pTemplateInUse = dialogTemplate;

  // Owner: the given parent, else the main window unless that is us.
  CWnd *parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  HWND owner = parent && parent != this ? parent->m_hWnd : nullptr;
  if (owner) owner = ::GetAncestor(owner, GA_ROOT);

  CDialog *outer = t_creating;
  t_creating = this;
  INT_PTR result = ::DialogBoxIndirectParamW(instance, dialogTemplate, owner, &AfxDlgProc, 0);
  t_creating = outer;
  return result;
}

// Not in the headers for Windows 7, which never sends it.
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      break;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT *>(lParam));
      return 0;
    case WM_GETDPISCALEDSIZE:
      return SizeForDpi(static_cast<UINT>(wParam), reinterpret_cast<SIZE *>(lParam));
    case WM_NCDESTROY: {
      LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      if (m_hFont) ::DeleteObject(m_hFont);
      m_hFont = nullptr;
      return result;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
  PrepareDpi();
  RECT before, after;
  ::GetWindowRect(m_hWnd, &before);
  BOOL result = OnInitDialog();
  ::GetWindowRect(m_hWnd, &after);
  if (m_bCenterAfterInit && before.left == after.left && before.top == after.top) CenterWindow();
  return result;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange *) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

void CDialog::GotoDlgCtrl(HWND control) { SendMessage(WM_NEXTDLGCTL, (WPARAM)control, TRUE); }

// Commands the dialog does not take go on to the application object.
BOOL CDialog::OnCmdMsg(UINT id, int code) {
  if (CWnd::OnCmdMsg(id, code)) return TRUE;
  CWinApp *app = AfxGetApp();
  return app && app->OnCmdMsg(id, code);
}
