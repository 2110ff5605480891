// The yardstick for Brannox.exe's start-up: a bare Win32 dialog program of the
// same shape (common controls, one modal dialog from a template), built with
// the same compiler and flags. Esc or WM_CLOSE ends it.
#include <windows.h>
#include <commctrl.h>

#include "tests/winkit/sample_dialog.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  winkit_sample::Run("Bare dialog");
  return 0;
}
