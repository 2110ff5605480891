// Where the kept saves live on Windows: %LOCALAPPDATA%\Brannox\history, the
// same folder for the dialog and the console tool (ANSI paths, as both hand
// them over).
#include <windows.h>

#include "save/save_history.h"

const char kPathSeparator[] = "\\";

bool HistoryFolderPath(std::string *folder) {
  char base[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", base, sizeof base);
  if (length == 0 || length >= sizeof base) return false;
  *folder = std::string(base) + "\\Brannox\\history";
  return true;
}

SaveFileResult MakeFolders(const std::string &folder) {
  // Past a drive ("C:\") or a share's name ("\\server\share\"), a part at a time.
  size_t end = folder.find_first_of("\\/", folder.compare(0, 2, "\\\\") == 0 ? 2 : 0);
  if (folder.compare(0, 2, "\\\\") == 0 && end != std::string::npos) end = folder.find_first_of("\\/", end + 1);
  while (true) {
    end = end == std::string::npos ? end : folder.find_first_of("\\/", end + 1);
    std::string part = folder.substr(0, end);
    DWORD attributes = GetFileAttributesA(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        DWORD error = GetLastError();
        SaveFileProblem problem = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT
                                      ? SAVE_FILE_ACCESS_DENIED
                                  : error == ERROR_DISK_FULL ? SAVE_FILE_DISK_FULL
                                                             : SAVE_FILE_BAD_PATH;
        return {problem, (long)error, false};
      }
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return {SAVE_FILE_BAD_PATH, ERROR_PATH_NOT_FOUND, false};
    }
    if (end == std::string::npos) break;
  }
  return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false};
}

std::vector<std::string> FolderFileNames(const std::string &folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string AbsolutePath(const char *path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  return length > 0 && length < sizeof full ? std::string(full) : std::string(path);
}

long long FileSize(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}
