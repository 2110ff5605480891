// The wait cursor around synchronous work.
#include "afx/afxwin.h"

namespace {

// The user-interface thread is the only one that shows it.
int g_waitDepth = 0;
HCURSOR g_cursorBeforeWait = nullptr;

}  // namespace

CWaitCursor::CWaitCursor() {
  HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514) /* IDC_WAIT */));
  if (g_waitDepth++ == 0) g_cursorBeforeWait = previous;
}

CWaitCursor::~CWaitCursor() {
  if (--g_waitDepth == 0) ::SetCursor(g_cursorBeforeWait);
}
