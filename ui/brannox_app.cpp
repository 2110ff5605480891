#include "ui/brannox_app.h"

#include <commctrl.h>

#include "dumper/dumper.h"
#include "dumper/win32/system_library.h"
#include "ui/brannox_dlg.h"

CBrannoxApp theApp;

BEGIN_MESSAGE_MAP(CBrannoxApp, CWinAppEx)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// comctl32 is not among Windows' KnownDLLs: imported, the loader would take
// a comctl32.dll planted beside the program before the system's. So it is
// bound here, from the system folder, like every other DLL Brannox names.
// (The manifest asks for no side-by-side Common Controls: this is the
// system folder's comctl32 either way.)
static void InitControls() {
  typedef BOOL(WINAPI * InitFn)(const INITCOMMONCONTROLSEX *);
  HMODULE comctl = LoadSystemLibrary(L"comctl32.dll");
  InitFn init = comctl != nullptr ? (InitFn)(void *)GetProcAddress(comctl, "InitCommonControlsEx") : nullptr;
  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  if (init != nullptr) init(&controls);
}

BOOL CBrannoxApp::InitInstance() {
  UseSystemLibrariesOnly();
  InitControls();

  CWinAppEx::InitInstance();
  AfxEnableControlContainer();
  SetRegistryKey(AfxUtf8FromCodePage(936, "应用程序向导生成的本地应用程序").c_str());

  CBrannoxDlg dlg;
  // A file dropped on Brannox.exe, or opened with it, is one to write.
  dlg.SetStartPaths(AfxCommandLineArguments());
  m_pMainWnd = &dlg;
  dlg.DoModal();

  // No message loop: the program ends with the main window.
  return FALSE;
}
