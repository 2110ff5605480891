// Where the kept saves live on Windows: %LOCALAPPDATA%\Brannox\history, the
// same folder for the dialog and the console tool. The history's paths are
// UTF-8 and go to the wide calls as UTF-16: a user name outside the ANSI
// code page, or one whose double-byte characters end in the byte of '\',
// would otherwise lose the folder.
#include <windows.h>
#include <io.h>
#include <stdio.h>

#include "dumper/win32/system_library.h"
#include "save/save_history.h"
#include "save/win32/wide_text.h"

const char kPathSeparator[] = "\\";

namespace {

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }

SaveFileResult Error(DWORD error) {
  SaveFileProblem problem = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? SAVE_FILE_ACCESS_DENIED
                            : error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? SAVE_FILE_DISK_FULL
                            : error == ERROR_FILE_NOT_FOUND                              ? SAVE_FILE_NOT_FOUND
                            : error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? SAVE_FILE_IN_USE
                                                                                                 : SAVE_FILE_BAD_PATH;
  return {problem, (long)error, false};
}

SaveFileResult LastError() { return Error(GetLastError()); }

WideText Wide(const std::string &text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  WideText wide(length, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], length);
  return wide;
}

std::string Utf8(const wchar_t *text, size_t size) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text, (int)size, nullptr, 0, nullptr, nullptr);
  std::string utf8(length, '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text, (int)size, &utf8[0], length, nullptr, nullptr);
  return utf8;
}

std::string Utf8(const WideText &text) { return Utf8(text.data(), text.size()); }

bool IsAbsolute(const WideText &path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.compare(0, 2, L"\\\\") == 0;
}

// LOCALAPPDATA as the user's environment has it (tests point it elsewhere),
// else, as a relative XDG_DATA_HOME is on Linux, the system's own folder.
bool LocalAppData(WideText *base) {
  DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size > 1) {
    base->assign(size, L'\0');
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", &(*base)[0], size);
    base->resize(length < size ? length : 0);
    if (IsAbsolute(*base)) return true;
  }
  // Bound here, not imported: the shell's DLLs would load at every start of
  // the dialog, and are needed only when the environment names no folder.
  // FOLDERID_LocalAppData, spelt out: the system's id library comes whole.
  static const GUID kLocalAppData = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
  typedef HRESULT(WINAPI * KnownFolderFn)(const GUID &, DWORD, HANDLE, PWSTR *);
  typedef void(WINAPI * FreeFn)(void *);
  HMODULE shell = LoadSystemLibrary(L"shell32.dll");
  HMODULE com = LoadSystemLibrary(L"ole32.dll");
  KnownFolderFn knownFolder =
      shell != nullptr ? (KnownFolderFn)(void *)GetProcAddress(shell, "SHGetKnownFolderPath") : nullptr;
  FreeFn free = com != nullptr ? (FreeFn)(void *)GetProcAddress(com, "CoTaskMemFree") : nullptr;
  wchar_t *known = nullptr;
  bool found = knownFolder != nullptr && free != nullptr && knownFolder(kLocalAppData, 0, nullptr, &known) == S_OK;
  if (found) *base = known;
  if (known != nullptr && free != nullptr) free(known);
  return found && IsAbsolute(*base);
}

}  // namespace

bool HistoryFolderPath(std::string *folder) {
  WideText base;
  if (!LocalAppData(&base)) return false;
  while (base.size() > 3 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  *folder = Utf8(base) + "\\Brannox\\history";
  return true;
}

SaveFileResult MakeFolders(const std::string &folder) {
  WideText path = Wide(folder);
  // Past a drive ("C:\") or a share's name ("\\server\share\"), a part at a time.
  bool share = path.compare(0, 2, L"\\\\") == 0;
  size_t end = path.find_first_of(L"\\/", share ? 2 : 0);
  if (share && end != WideText::npos) end = path.find_first_of(L"\\/", end + 1);
  while (true) {
    end = end == WideText::npos ? end : path.find_first_of(L"\\/", end + 1);
    WideText part = path.substr(0, end);
    DWORD attributes = GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        SaveFileResult made = LastError();
        if (made.problem == SAVE_FILE_NOT_FOUND) made.problem = SAVE_FILE_BAD_PATH;
        return made;
      }
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return {SAVE_FILE_BAD_PATH, ERROR_PATH_NOT_FOUND, false};
    }
    if (end == WideText::npos) break;
  }
  return Ok();
}

SaveFileResult FolderFileNames(const std::string &folder, std::vector<std::string> *names) {
  names->clear();
  WideText path = Wide(folder);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Ok() : Error(error);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Error(ERROR_DIRECTORY);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? Ok() : LastError();
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names->push_back(Utf8(WideText(found.cFileName)));
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? Ok() : Error(error);
}

SaveFileResult ProbeFolder(const std::string &folder) {
  wchar_t probe[MAX_PATH];
  if (GetTempFileNameW(Wide(folder).c_str(), L"brp", 0, probe) == 0) return LastError();
  if (!DeleteFileW(probe)) return LastError();
  return Ok();
}

std::string AbsolutePath(const char *path) {
  WideText wide = Wide(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return Utf8(wide);
  WideText full(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
  return length > 0 && length < size ? Utf8(full.c_str(), length) : Utf8(wide);
}

long long FileSize(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

SaveFileResult ReadWholeFile(const std::string &path, std::string *text) {
  text->clear();
  FILE *file = _wfopen(Wide(path).c_str(), L"rb");
  if (file == nullptr) return LastError();
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  bool failed = ferror(file) != 0;
  fclose(file);
  return failed ? Error(ERROR_READ_FAULT) : Ok();
}

SaveFileResult AppendLine(const std::string &path, const std::string &line) {
  FILE *file = _wfopen(Wide(path).c_str(), L"a+b");
  if (file == nullptr) return LastError();
  // Unbuffered: the piece goes to the system in one call, and nothing is
  // left in a buffer to reach the file after it was cut back.
  setvbuf(file, nullptr, _IONBF, 0);
  SaveFileResult result = Ok();
  long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  char last = '\n';
  if (size < 0 || (size > 0 && (fseek(file, size - 1, SEEK_SET) != 0 || fread(&last, 1, 1, file) != 1))) {
    result = Error(ERROR_READ_FAULT);
  } else {
    std::string piece = last == '\n' ? line : "\n" + line;
    // One piece at the end; one that falls short (a full disk) is cut back
    // to the byte the file ended on.
    fseek(file, 0, SEEK_END);
    bool whole = fwrite(piece.data(), 1, piece.size(), file) == piece.size() && fflush(file) == 0;
    if (!whole) {
      result = Error(ERROR_DISK_FULL);
      clearerr(file);
      _chsize(_fileno(file), size);
    }
  }
  if (fclose(file) != 0 && result.ok()) result = Error(ERROR_WRITE_FAULT);
  return result;
}
