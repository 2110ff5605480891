// What the shell hands the program: files dropped on a window, and the
// arguments it was started with (a file dropped on the exe's icon, "Open
// with"). shell32 is bound only when there is something to read: imported,
// its DLLs would load at every start.
#include "afx/afximpl.h"
#include "afx/afxwin.h"
#include "dumper/win32/system_library.h"

namespace {

template <class Fn>
Fn Shell32(const char *name) {
  static HMODULE shell = LoadSystemLibrary(L"shell32.dll");
  return shell ? reinterpret_cast<Fn>(reinterpret_cast<void *>(::GetProcAddress(shell, name))) : nullptr;
}

// Past the program's own name, as the C runtime and CommandLineToArgvW read
// it: quoted up to the next quote, else up to the first blank.
LPCWSTR PastProgramName(LPCWSTR line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

void CWnd::DragAcceptFiles(BOOL accept) {
  // What DragAcceptFiles itself does, without loading shell32 at start.
  LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
  style = accept ? (style | WS_EX_ACCEPTFILES) : (style & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES));
  ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, style);
}

std::vector<std::string> AfxDroppedFiles(HDROP drop, POINT *point) {
  typedef UINT(WINAPI * QueryFileFn)(HDROP, UINT, LPWSTR, UINT);
  typedef BOOL(WINAPI * QueryPointFn)(HDROP, POINT *);
  typedef void(WINAPI * FinishFn)(HDROP);
  static QueryFileFn queryFile = Shell32<QueryFileFn>("DragQueryFileW");
  static QueryPointFn queryPoint = Shell32<QueryPointFn>("DragQueryPoint");
  static FinishFn finish = Shell32<FinishFn>("DragFinish");
  std::vector<std::string> files;
  if (point) *point = POINT{-1, -1};
  if (!queryFile || !queryPoint || !finish) return files;
  // Dropped on the frame or the caption: on no control.
  if (point && !queryPoint(drop, point)) *point = POINT{-1, -1};
  UINT count = queryFile(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    AfxWide name(queryFile(drop, i, nullptr, 0) + 1, L'\0');
    UINT length = queryFile(drop, i, name.data(), static_cast<UINT>(name.size()));
    files.push_back(AfxNarrow(name.data(), static_cast<int>(length)));
  }
  finish(drop);
  return files;
}

std::vector<std::string> AfxCommandLineArguments() {
  std::vector<std::string> arguments;
  LPCWSTR line = ::GetCommandLineW();
  if (!line || !*PastProgramName(line)) return arguments;
  typedef LPWSTR *(WINAPI * SplitFn)(LPCWSTR, int *);
  SplitFn split = Shell32<SplitFn>("CommandLineToArgvW");
  int count = 0;
  LPWSTR *argv = split ? split(line, &count) : nullptr;
  if (!argv) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(AfxNarrow(argv[i]));
  ::LocalFree(argv);
  return arguments;
}
