#include "ui/brannox_app.h"

#include <commctrl.h>

#include "ui/brannox_dlg.h"

CBrannoxApp theApp;

BEGIN_MESSAGE_MAP(CBrannoxApp, CWinAppEx)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CBrannoxApp::InitInstance() {
  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);

  CWinAppEx::InitInstance();
  AfxEnableControlContainer();
  SetRegistryKey("应用程序向导生成的本地应用程序");

  CBrannoxDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();

  // No message loop: the program ends with the main window.
  return FALSE;
}
