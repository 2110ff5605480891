// Microsoft's documentation this follows: "LoadLibraryExW function",
// "SetDefaultDllDirectories function" and "Dynamic-link library search
// order" (its search order with the LOAD_LIBRARY_SEARCH flags: DLL
// redirection, API sets, side-by-side manifest redirection, the loaded
// modules and the KnownDLLs come first, then only the folders the flags
// name). The flags need Windows 8 or KB2533623 on Windows 7 and Vista; which
// of them a system has shows by kernel32 exporting SetDefaultDllDirectories.
// Without them a name with a full path is searched at that path alone.
#include "dumper/win32/system_library.h"

#include "dumper/dumper.h"

namespace {

typedef BOOL(WINAPI *DefaultDirectoriesFn)(DWORD);

DefaultDirectoriesFn DefaultDirectories() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr
             ? (DefaultDirectoriesFn)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories")
             : nullptr;
}

}  // namespace

void UseSystemLibrariesOnly() {
  if (DefaultDirectoriesFn set = DefaultDirectories()) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const wchar_t *name) {
  static const bool searchFlags = DefaultDirectories() != nullptr;
  if (searchFlags) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);

  // "C:\Windows\system32\name"; the DLLs it needs in turn are looked for in
  // that folder first (LOAD_WITH_ALTERED_SEARCH_PATH), not in the program's.
  wchar_t path[MAX_PATH];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  int nameLength = lstrlenW(name);
  if (length == 0 || length + 1 + nameLength >= MAX_PATH) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  path[length] = L'\\';
  lstrcpyW(path + length + 1, name);
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
