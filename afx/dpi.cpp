// Windows drawn at their monitor's DPI, and dialogs laid out again when
// that changes. The per-monitor functions come with Windows 10 (1607 and
// 1703) and are looked up at run time: before that a process is at most
// system-aware, its DPI is the screen's, and no WM_DPICHANGED comes.
#include "afx/afximpl.h"
#include "afx/afxwin.h"

namespace {

template <class Fn>
Fn User32(const char *name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void *>(::GetProcAddress(user32, name))) : nullptr;
}

// The template's header as the dialog manager reads it (DLGTEMPLATEEX).
#pragma pack(push, 2)
struct TemplateHeaderEx {
  WORD dlgVer, signature;
  DWORD helpID, exStyle, style;
  WORD cDlgItems;
  short x, y, cx, cy;
};
struct TemplateItemEx {
  DWORD helpID, exStyle, style;
  short x, y, cx, cy;
  DWORD id;
};
#pragma pack(pop)

// Past a menu or class entry: none, an ordinal, or a string.
const WORD *SkipNameOrOrdinal(const WORD *p) {
  if (*p == 0xFFFF) return p + 2;
  while (*p) ++p;
  return p + 1;
}

const WORD *SkipString(const WORD *p) {
  while (*p) ++p;
  return p + 1;
}

const WORD *AlignToDword(const WORD *p, const void *base) {
  uintptr_t offset = reinterpret_cast<const BYTE *>(p) - static_cast<const BYTE *>(base);
  return reinterpret_cast<const WORD *>(static_cast<const BYTE *>(base) + ((offset + 3) & ~uintptr_t(3)));
}

}  // namespace

UINT AfxGetWindowDpi(HWND hwnd) {
  typedef UINT(WINAPI * Fn)(HWND);
  static Fn forWindow = User32<Fn>("GetDpiForWindow");
  UINT dpi = forWindow && hwnd ? forWindow(hwnd) : 0;
  if (dpi != 0) return dpi;
  HDC screen = ::GetDC(nullptr);
  dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSY));
  ::ReleaseDC(nullptr, screen);
  return dpi != 0 ? dpi : 96;
}

int AfxGetMetricForDpi(int index, UINT dpi) {
  typedef int(WINAPI * Fn)(int, UINT);
  static Fn forDpi = User32<Fn>("GetSystemMetricsForDpi");
  return forDpi ? forDpi(index, dpi) : ::GetSystemMetrics(index);
}

HICON AfxLoadIconForDpi(UINT id, int widthMetric, int heightMetric, UINT dpi) {
  // Not shared: a shared icon is one size, whatever size is asked later.
  return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                         AfxGetMetricForDpi(widthMetric, dpi),
                                         AfxGetMetricForDpi(heightMetric, dpi), 0));
}

// ---- the dialog's layout at a DPI

bool CDialog::ReadTemplate(Layout *layout) const {
  auto header = reinterpret_cast<const TemplateHeaderEx *>(m_pTemplateInUse);
  if (!header || header->dlgVer != 1 || header->signature != 0xFFFF || !(header->style & DS_SETFONT)) return false;
  layout->cx = header->cx;
  layout->cy = header->cy;
  const WORD *p = reinterpret_cast<const WORD *>(header + 1);
  p = SkipNameOrOrdinal(p);  // menu
  p = SkipNameOrOrdinal(p);  // class
  p = SkipString(p);         // caption
  layout->points = *p;
  p += 3;  // point size, weight, italic and character set
  p = SkipString(p);  // typeface
  layout->items.clear();
  for (WORD i = 0; i < header->cDlgItems; ++i) {
    auto item = reinterpret_cast<const TemplateItemEx *>(AlignToDword(p, header));
    layout->items.push_back({item->x, item->y, item->cx, item->cy});
    p = reinterpret_cast<const WORD *>(item + 1);
    p = SkipNameOrOrdinal(p);  // class
    p = SkipNameOrOrdinal(p);  // text
    p = reinterpret_cast<const WORD *>(reinterpret_cast<const BYTE *>(p + 1) + *p);  // creation data
  }
  return true;
}

// The dialog's font at dpi, and its dialog units: the font's average letter
// width and its height, as the dialog manager measures them.
HFONT CDialog::CreateFontForDpi(const Layout &layout, UINT dpi, SIZE *units) const {
  LOGFONTW face = {};
  HFONT current = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  if (!current || !::GetObjectW(current, sizeof face, &face)) return nullptr;
  face.lfHeight = -::MulDiv(layout.points, static_cast<int>(dpi), 72);
  face.lfWidth = 0;
  HFONT font = ::CreateFontIndirectW(&face);
  if (!font) return nullptr;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, font);
  static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE letters = {};
  TEXTMETRICW metrics = {};
  ::GetTextExtentPoint32W(dc, kLetters, 52, &letters);
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  units->cx = (letters.cx / 26 + 1) / 2;
  units->cy = metrics.tmHeight;
  return font;
}

// The window's outer size for a client area of the template's size.
SIZE CDialog::WindowSizeForDpi(const Layout &layout, SIZE units, UINT dpi) const {
  typedef BOOL(WINAPI * Fn)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static Fn adjustForDpi = User32<Fn>("AdjustWindowRectExForDpi");
  RECT frame = {0, 0, ::MulDiv(layout.cx, units.cx, 4), ::MulDiv(layout.cy, units.cy, 8)};
  DWORD style = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
  DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
  if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, exStyle, dpi)) ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

bool CDialog::LayOutForDpi(UINT dpi, const RECT *suggested) {
  Layout layout;
  if (!ReadTemplate(&layout)) return false;
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  // Controls the program added or took away have no place in the template.
  if (children.size() != layout.items.size()) return false;
  SIZE units;
  HFONT font = CreateFontForDpi(layout, dpi, &units);
  if (!font) return false;

  for (size_t i = 0; i < children.size(); ++i) {
    const Layout::Item &item = layout.items[i];
    ::SetWindowPos(children[i], nullptr, ::MulDiv(item.x, units.cx, 4), ::MulDiv(item.y, units.cy, 8),
                   ::MulDiv(item.cx, units.cx, 4), ::MulDiv(item.cy, units.cy, 8),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(children[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  RECT now;
  ::GetWindowRect(m_hWnd, &now);
  const RECT &at = suggested ? *suggested : now;
  SIZE size = WindowSizeForDpi(layout, units, dpi);
  ::SetWindowPos(m_hWnd, nullptr, at.left, at.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame is the system's to draw, at the DPI it draws it at: the
  // client area is made the template's size whatever the frame came to.
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  int dx = ::MulDiv(layout.cx, units.cx, 4) - client.right, dy = ::MulDiv(layout.cy, units.cy, 8) - client.bottom;
  if (dx != 0 || dy != 0)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx + dx, size.cy + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);

  if (m_hFont) ::DeleteObject(m_hFont);
  m_hFont = font;
  m_nDpi = dpi;
  return true;
}

// The dialog manager made the window at some DPI; the layout is ours from
// here on, so that one rule places the controls at every DPI, and a window
// made at another DPI than its monitor's is laid out again at once.
void CDialog::PrepareDpi() {
  typedef BOOL(WINAPI * Fn)(HWND, DWORD, DWORD);
  static Fn setBehavior = User32<Fn>("SetDialogDpiChangeBehavior");
  const DWORD kDisableAll = 0x0001;  // DDC_DISABLE_ALL: no WM_DPICHANGED or WM_GETDPISCALEDSIZE of its own
  if (setBehavior) setBehavior(m_hWnd, kDisableAll, kDisableAll);

  m_nDpi = AfxGetWindowDpi(m_hWnd);
  Layout layout;
  LOGFONTW face = {};
  HFONT current = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  if (!ReadTemplate(&layout) || !current || !::GetObjectW(current, sizeof face, &face)) return;
  if (face.lfHeight != -::MulDiv(layout.points, static_cast<int>(m_nDpi), 72)) LayOutForDpi(m_nDpi, nullptr);
}

void CDialog::OnDpiChanged(UINT dpi, const RECT *suggested) {
  if (!LayOutForDpi(dpi, suggested) && suggested)
    ::SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  m_nDpi = dpi;
}

// Windows asks for the size at the new DPI before it moves the window, so
// that the window crosses to the other monitor at the size it will have.
bool CDialog::SizeForDpi(UINT dpi, SIZE *size) const {
  Layout layout;
  SIZE units;
  if (!ReadTemplate(&layout)) return false;
  HFONT font = CreateFontForDpi(layout, dpi, &units);
  if (!font) return false;
  ::DeleteObject(font);
  *size = WindowSizeForDpi(layout, units, dpi);
  return true;
}
