// The common file dialog over GetOpenFileNameW / GetSaveFileNameW; the
// program sees the chosen path in the ANSI code page.
#include "afx/afxdlgs.h"

#include <vector>

#include "dumper/win32/system_library.h"

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd *parent)
    : m_bOpenFileDialog(openFileDialog) {
  m_pParentWnd = parent;
  m_szFileName[0] = '\0';
  if (fileName) lstrcpynA(m_szFileName, fileName, MAX_PATH);
  if (defaultExt) m_strDefExt = defaultExt;
  if (filter) {
    m_strFilter = filter;
    for (char &c : m_strFilter)
      if (c == '|') c = '\0';
  }
  m_ofn = {};
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrDefExt = defaultExt ? m_strDefExt.c_str() : nullptr;
  m_ofn.lpstrFilter = filter ? m_strFilter.c_str() : nullptr;
  // The Explorer-style dialog, resizable; nothing else of our own.
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

namespace {

// UTF-16 texts for the dialog. A vector, not std::wstring: the release exe
// would link the library's whole wide string (about 35 KB) for these few uses.
typedef std::vector<wchar_t> WideText;

WideText Widen(LPCSTR text, int bytes) {
  WideText wide(bytes);
  wide.resize(::MultiByteToWideChar(CP_ACP, 0, text, bytes, wide.data(), bytes));
  return wide;
}
WideText Widen(LPCSTR text) { return text ? Widen(text, lstrlenA(text) + 1) : WideText(); }
// A filter: NUL-terminated strings ending in an empty one.
WideText WidenList(LPCSTR list) {
  int bytes = 0;
  while (list[bytes] != '\0') bytes += lstrlenA(list + bytes) + 1;
  return Widen(list, bytes + 1);
}
LPCWSTR OrNull(LPCSTR given, const WideText &wide) { return given ? wide.data() : nullptr; }

// comdlg32 is bound when a file dialog first opens: imported, it would load
// the shell's DLLs (shell32, shlwapi, the print spooler, ...) at every start,
// before the main window shows.
typedef BOOL(WINAPI *FileDialogFn)(LPOPENFILENAMEW);
FileDialogFn BindFileDialog(bool open) {
  static HMODULE dll = LoadSystemLibrary(L"comdlg32.dll");
  if (dll == nullptr) return nullptr;
  FARPROC fn = ::GetProcAddress(dll, open ? "GetOpenFileNameW" : "GetSaveFileNameW");
  return reinterpret_cast<FileDialogFn>(reinterpret_cast<void *>(fn));
}

}  // namespace

INT_PTR CFileDialog::DoModal() {
  // No parent given: the main window owns it and stays disabled meanwhile.
  CWnd *parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
  m_ofn.hInstance = AfxGetInstanceHandle();

  // The dialog itself runs in UTF-16, and its answer is spelt in the ANSI
  // code page here, strictly. The ANSI dialog would hand back a look-alike
  // for a character the code page lacks (y-acute as "y"), which names
  // another file; spelt strictly that character becomes '?', which no file
  // name holds, so the file commands refuse the name instead.
  WideText filter = m_ofn.lpstrFilter ? WidenList(m_ofn.lpstrFilter) : WideText();
  WideText defExt = Widen(m_ofn.lpstrDefExt), title = Widen(m_ofn.lpstrTitle),
           initialDir = Widen(m_ofn.lpstrInitialDir);
  wchar_t file[MAX_PATH] = L"";
  ::MultiByteToWideChar(CP_ACP, 0, m_szFileName, -1, file, MAX_PATH);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_ofn.hwndOwner;
  ofn.hInstance = m_ofn.hInstance;
  ofn.lpstrFilter = OrNull(m_ofn.lpstrFilter, filter);
  ofn.nFilterIndex = m_ofn.nFilterIndex;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = OrNull(m_ofn.lpstrInitialDir, initialDir);
  ofn.lpstrTitle = OrNull(m_ofn.lpstrTitle, title);
  ofn.lpstrDefExt = OrNull(m_ofn.lpstrDefExt, defExt);
  ofn.Flags = m_ofn.Flags;
  FileDialogFn show = BindFileDialog(m_bOpenFileDialog);
  if (show == nullptr || !show(&ofn)) return IDCANCEL;

  char name[MAX_PATH];
  // A name too long for MAX_PATH bytes is refused, as the ANSI dialog does.
  if (!::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, file, -1, name, MAX_PATH, nullptr, nullptr))
    return IDCANCEL;
  lstrcpynA(m_szFileName, name, MAX_PATH);
  m_ofn.nFilterIndex = ofn.nFilterIndex;
  return IDOK;
}

std::string CFileDialog::GetPathName() const { return m_szFileName; }
