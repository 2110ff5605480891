// Exceptions, the application message box and the dispatch guard.
#include "afx/afx.h"
#include "afx/afximpl.h"
#include "afx/afxwin.h"

CObject::~CObject() {}

BOOL CException::GetErrorMessage(LPSTR buffer, UINT max, PUINT helpContext) const {
  if (helpContext) *helpContext = 0;
  if (buffer && max > 0) *buffer = '\0';
  return FALSE;
}

int CException::ReportError(UINT type, UINT messageId) const {
  char text[512];
  if (GetErrorMessage(text, sizeof text)) return AfxMessageBox(text, type);
  // Nothing to say of our own: fall back to the caller's string resource.
  std::string fallback = messageId != 0 ? AfxLoadString(messageId) : std::string();
  if (fallback.empty()) fallback = AfxChinese() ? "没有可用的错误信息。" : "No error message is available.";
  return AfxMessageBox(fallback.c_str(), type);
}

void CException::Delete() { delete this; }

LPCSTR AfxGetAppName() {
  if (CWinApp *app = AfxGetApp()) return app->m_pszAppName;
  static std::string title = AfxModuleTitle();
  return title.c_str();
}

static HWND MessageBoxOwner() {
  CWnd *main = AfxGetMainWnd();
  HWND owner = main ? main->GetSafeHwnd() : nullptr;
  if (!owner || !::IsWindow(owner)) owner = ::GetActiveWindow();
  return owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
}

int AfxShowMessageBox(LPCSTR text, UINT type) {
  return ::MessageBoxW(MessageBoxOwner(), AfxWiden(text).data(), AfxWiden(AfxGetAppName()).data(), type);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpId) {
  if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
  if (CWinApp *app = AfxGetApp()) return app->DoMessageBox(text, type, helpId);
  return AfxShowMessageBox(text, type);
}

void AfxCallGuarded(const std::function<void()> &fn) {
  try {
    fn();
  } catch (CException *e) {
    // The handler is abandoned; the window it ran for carries on.
    e->ReportError(MB_ICONSTOP);
    e->Delete();
  }
}
