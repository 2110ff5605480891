#include "ui/about_dlg.h"

// Nothing of its own: OK, Esc and the close box end it.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::~CAboutDlg() {
  if (m_icon) ::DestroyIcon(m_icon);
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIconForDpi(GetDpi());
  return TRUE;
}

void CAboutDlg::OnDpiChanged(UINT dpi, const RECT *suggested) {
  CDialog::OnDpiChanged(dpi, suggested);
  SetIconForDpi(dpi);
}

void CAboutDlg::SetIconForDpi(UINT dpi) {
  HICON icon = AfxLoadIconForDpi(IDI_APP_ICON, SM_CXICON, SM_CYICON, dpi);
  if (!icon) return;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // The static takes the icon's size.
    if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      ::SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      break;
    }
  }
  if (m_icon) ::DestroyIcon(m_icon);
  m_icon = icon;
}
