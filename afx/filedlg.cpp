// The common file dialog over GetOpenFileNameW / GetSaveFileNameW; the
// program gives and gets its texts and the chosen path in UTF-8, so any
// name the file system holds comes back whole.
#include "afx/afxdlgs.h"
#include "afx/afximpl.h"

#include "dumper/win32/system_library.h"

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd *parent)
    : m_bOpenFileDialog(openFileDialog) {
  m_pParentWnd = parent;
  if (fileName) m_strFileName = fileName;
  if (defaultExt) m_strDefExt = defaultExt;
  if (filter) {
    m_strFilter = filter;
    for (char &c : m_strFilter)
      if (c == '|') c = '\0';
  }
  m_ofn = {};
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.lpstrDefExt = defaultExt ? m_strDefExt.c_str() : nullptr;
  m_ofn.lpstrFilter = filter ? m_strFilter.c_str() : nullptr;
  // The Explorer-style dialog, resizable; nothing else of our own.
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

namespace {

// A filter: NUL-terminated strings ending in an empty one.
AfxWide WidenList(LPCSTR list) {
  AfxWide wide;
  for (; *list != '\0'; list += lstrlenA(list) + 1) {
    AfxWide one = AfxWiden(list);
    wide.insert(wide.end(), one.begin(), one.end());
  }
  wide.push_back(L'\0');
  return wide;
}
LPCWSTR OrNull(LPCSTR given, const AfxWide &wide) { return given ? wide.data() : nullptr; }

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

  AfxWide filter = m_ofn.lpstrFilter ? WidenList(m_ofn.lpstrFilter) : AfxWide();
  AfxWide defExt = AfxWiden(m_ofn.lpstrDefExt), title = AfxWiden(m_ofn.lpstrTitle),
          initialDir = AfxWiden(m_ofn.lpstrInitialDir);
  // MAX_PATH UTF-16 characters, as the system's own dialogs take.
  wchar_t file[MAX_PATH] = L"";
  AfxWide given = AfxWiden(m_strFileName.c_str());
  if (given.size() <= MAX_PATH) lstrcpynW(file, given.data(), MAX_PATH);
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

  m_strFileName = AfxNarrow(file);
  m_ofn.nFilterIndex = ofn.nFilterIndex;
  return IDOK;
}

std::string CFileDialog::GetPathName() const { return m_strFileName; }
