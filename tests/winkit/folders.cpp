// Scratch folders in the temporary folder that no earlier run can spoil.
#include "tests/winkit/winkit.h"

namespace winkit {

bool RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName, path = folder + L"\\" + name;
      if (name == L"." || name == L"..") continue;
      // A read-only file or folder refuses its deletion otherwise.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
  return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::string FreshFolder(const std::string& name) {
  char temp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  const std::string base = std::string(temp) + name;
  for (int n = 1; n <= 20; ++n) {
    std::string folder = n == 1 ? base : base + "~" + std::to_string(n);
    // What an earlier run of a process with the same id left there: Wine
    // gives processes the same small ids run after run, and a run that was
    // stopped, or whose folder was a process's current one, left it whole.
    RemoveTree(AnsiToWide(folder));
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
  }
  return "";
}

}  // namespace winkit
