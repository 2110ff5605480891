// The application object, its help command and the program's entry.
#include "afx/afximpl.h"
#include "afx/afxwin.h"

namespace {

// Holds the pointer through which the framework reaches the one application object. The CWinApp
// constructor sets it, so the object must exist before AfxWinMain runs; that function stores the
// instance handle, calls InitInstance and enters the message loop only if it returned true. The
// title and help path both derive from the program's own path.
CWinApp *g_app;

std::string ModulePath() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length equal to MAX_PATH means the path was cut off, so the result is empty, not a wrong
  // path.
  return AfxNarrow(path, length < MAX_PATH ? static_cast<int>(length) : 0);
}

}  // namespace

std::string AfxModuleTitle() {
  std::string name = ModulePath();
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The folder is already gone, so a dot in a folder name cannot match; "a.b.exe" gives "a.b".
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

CWinApp *AfxGetApp() { return g_app; }

CWnd *AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : ::GetModuleHandleW(nullptr); }

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

int CWinThread::Run() {
  MSG msg;
  // Stops on 0 (WM_QUIT) and also on -1, the error result.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return ExitInstance();
}

// ---- CWinApp

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName)
    : m_pszAppName(nullptr),
      m_pszRegistryKey(nullptr),
      m_pszHelpFilePath(nullptr),
      m_hInstance(::GetModuleHandleW(nullptr)) {
  m_strAppName = appName ? appName : AfxModuleTitle();
  m_pszAppName = m_strAppName.c_str();
  // "C:\path\Brannox.exe" -> "C:\path\Brannox.HLP"
  m_strHelpFilePath = ModulePath();
  size_t dot = m_strHelpFilePath.rfind('.');
  size_t slash = m_strHelpFilePath.find_last_of("\\/");
  // Only a dot after the last slash starts an extension: "C:\my.dir\tool" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) m_strHelpFilePath.erase(dot);
  m_strHelpFilePath += ".HLP";
  m_pszHelpFilePath = m_strHelpFilePath.c_str();
  g_app = this;
}

CWinApp::~CWinApp() {
  // A later application object may have registered itself; its registration is kept.
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }

void CWinApp::SetRegistryKey(LPCSTR key) {
  m_strRegistryKey = key ? key : "";
  // Taken again after each assignment, which may move the string's buffer.
  m_pszRegistryKey = m_strRegistryKey.c_str();
}

int CWinApp::DoMessageBox(LPCSTR text, UINT type, UINT) { return AfxShowMessageBox(text, type); }

void CWinApp::WinHelp(DWORD_PTR data, UINT command) {
  CWnd *main = AfxGetMainWnd();
  HWND owner = main ? main->m_hWnd : nullptr;
  if (!::WinHelpW(owner, AfxWiden(m_pszHelpFilePath).data(), command, data))
    AfxMessageBox(AfxChinese() ? "启动帮助失败。" : "The help could not be started.");
}

void CWinApp::OnHelp() {
  CWnd *main = AfxGetMainWnd();
  // A main window with topic 102 (0x66) asks for 0x20066.
  WinHelp(HID_BASE_RESOURCE + (main ? main->m_nIDHelp : 0));
}

// ---- entry

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  CWinApp *app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = instance;
  // FALSE: a dialog application whose work ended inside InitInstance.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
