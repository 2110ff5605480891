// Command targets, windows and the message dispatch.
#include <map>

#include "afx/afxwin.h"
#include "afx/afximpl.h"

namespace {

// Windows whose messages go through a CWnd, by handle.
std::map<HWND, CWnd *> &PermanentMap() {
  static std::map<HWND, CWnd *> map;
  return map;
}

// The message being dispatched, for CWnd::Default; saved around nested sends.
struct CurrentMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
thread_local CurrentMessage t_current;

}  // namespace

// Every map-routed message runs here, under the dispatch guard.
LRESULT AfxDispatch(CWnd *wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CurrentMessage saved = t_current;
  t_current = {message, wParam, lParam};
  LRESULT result = 0;
  AfxCallGuarded([&] { result = wnd->WindowProc(message, wParam, lParam); });
  t_current = saved;
  return result;
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd *wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  LRESULT result = AfxDispatch(wnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) wnd->Detach();
  return result;
}

// ---- CCmdTarget

const AFX_MSGMAP *CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP messageMap = {nullptr, entries};
  return &messageMap;
}

const AFX_MSGMAP *CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY *CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  for (const AFX_MSGMAP *map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->pfn; ++e)
      if (e->nMessage == message && e->nCode == code && e->nID == id) return e;
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code) {
  const AFX_MSGMAP_ENTRY *e = FindEntry(WM_COMMAND, static_cast<UINT>(code), id);
  if (!e) return FALSE;
  e->pfn(this, 0, 0);
  return TRUE;
}

// ---- CWnd

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  {WM_HELP, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM l) -> LRESULT {
     return static_cast<CWnd *>(t)->OnHelpInfo(reinterpret_cast<HELPINFO *>(l));
   }},
END_MESSAGE_MAP()

CWnd::CWnd() : m_hWnd(nullptr), m_nIDHelp(0), m_pfnSuper(nullptr) {}

CWnd::~CWnd() {
  if (m_hWnd) UnsubclassWindow();
  if (CWinApp *app = AfxGetApp())
    if (app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

CWnd *CWnd::FromHandlePermanent(HWND hwnd) {
  auto it = PermanentMap().find(hwnd);
  return it == PermanentMap().end() ? nullptr : it->second;
}

void CWnd::Attach(HWND hwnd) {
  m_hWnd = hwnd;
  PermanentMap()[hwnd] = this;
}

void CWnd::Detach() {
  if (m_hWnd) PermanentMap().erase(m_hWnd);
  m_hWnd = nullptr;
  m_pfnSuper = nullptr;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!hwnd || m_hWnd || FromHandlePermanent(hwnd)) return FALSE;
  Attach(hwnd);
  m_pfnSuper = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  HWND hwnd = m_hWnd;
  if (hwnd && m_pfnSuper && ::IsWindow(hwnd))
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  Detach();
  return hwnd;
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

std::string CWnd::GetWindowText() const {
  AfxWide text(static_cast<size_t>(GetWindowTextLength()) + 1, L'\0');
  int length = ::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
  return AfxNarrow(text.data(), length > 0 ? length : 0);
}

void CWnd::SetWindowText(LPCSTR text) { ::SetWindowTextW(m_hWnd, AfxWiden(text).data()); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }

HMENU CWnd::GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(m_hWnd, revert); }

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HWND CWnd::GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

// Over a visible, non-minimised owner, else in the work area; never sticking
// out of the work area.
void CWnd::CenterWindow() {
  RECT self;
  ::GetWindowRect(m_hWnd, &self);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  ::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  RECT over = work;
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &over);

  const int width = self.right - self.left, height = self.bottom - self.top;
  int x = (over.left + over.right) / 2 - width / 2;
  int y = (over.top + over.bottom) / 2 - height / 2;
  if (x + width > work.right) x = work.right - width;
  if (x < work.left) x = work.left;
  if (y + height > work.bottom) y = work.bottom - height;
  if (y < work.top) y = work.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY *e = FindEntry(message, 0, 0);
  if (!e) return FALSE;
  *result = e->pfn(this, wParam, lParam);
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

BOOL CWnd::OnHelpInfo(HELPINFO *) {
  CWnd *main = AfxGetMainWnd();
  HWND target = main && main->m_hWnd ? main->m_hWnd : ::GetAncestor(m_hWnd, GA_ROOT);
  ::SendMessageW(target, WM_COMMAND, ID_HELP, 0);
  return TRUE;
}

// ---- CPaintDC

CPaintDC::CPaintDC(CWnd *wnd) : m_hWnd(wnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
