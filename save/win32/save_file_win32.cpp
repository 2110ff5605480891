// The .sav file over the Win32 file calls. Paths arrive in UTF-8 and become
// UTF-16 for the wide calls: any name the file system holds works.
#include <string.h>
#include <windows.h>

#include <string>

#include "save/save_file.h"
#include "save/win32/wide_text.h"

namespace {

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }
SaveFileResult Found(SaveFileProblem problem) { return {problem, SAVE_FILE_NO_OS_ERROR, false}; }

SaveFileResult OsError(DWORD error, bool atClose = false) {
  SaveFileProblem problem = SAVE_FILE_OTHER;
  switch (error) {
    case ERROR_FILE_NOT_FOUND: problem = SAVE_FILE_NOT_FOUND; break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_FILENAME_EXCED_RANGE: problem = SAVE_FILE_BAD_PATH; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: problem = SAVE_FILE_ACCESS_DENIED; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: problem = SAVE_FILE_IN_USE; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: problem = SAVE_FILE_DISK_FULL; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: problem = SAVE_FILE_EXISTS; break;
  }
  return {problem, (long)error, atClose};
}

SaveFileResult LastError() { return OsError(GetLastError()); }

// A UTF-8 path as UTF-16; false when it is no valid UTF-8.
bool Wide(const char *path, WideText *wide) {
  wide->clear();
  if (path[0] == '\0') return true;
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) return false;
  wide->resize(length);
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &(*wide)[0], length);
  wide->resize(length - 1);
  return true;
}

// A file that another program holds open refuses to be replaced as "access
// denied"; find out whether that is what really stands in the way.
DWORD ReplaceError(const wchar_t *path, DWORD error) {
  if (error != ERROR_ACCESS_DENIED) return error;
  HANDLE probe = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return error;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

// Writes the whole image into the new temporary file and flushes it to the
// disk, so that the file that takes the target's place is complete.
SaveFileResult WriteTemporary(const wchar_t *temp, const SaveImage image) {
  HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  DWORD put = 0;
  SaveFileResult result = Ok();
  if (!WriteFile(file, image, SAVE_SIZE, &put, nullptr) || !FlushFileBuffers(file))
    result = LastError();
  else if (put < SAVE_SIZE)
    result = Found(SAVE_FILE_DISK_FULL);
  if (!CloseHandle(file) && result.ok()) result = OsError(GetLastError(), /*atClose=*/true);
  return result;
}

SaveFileResult ReadWide(const wchar_t *path, SaveImage image) {
  // No sharing: nobody changes the file while it is read.
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  SaveFileResult result = Ok();
  LARGE_INTEGER size;
  DWORD got = 0;
  if (!GetFileSizeEx(file, &size))
    result = LastError();
  else if (size.QuadPart != SAVE_SIZE)
    result = Found(SAVE_FILE_WRONG_SIZE);
  else if (!ReadFile(file, image, SAVE_SIZE, &got, nullptr))
    result = LastError();
  else if (got != SAVE_SIZE)  // it shrank under us: no stale bytes for the cartridge
    result = Found(SAVE_FILE_END_OF_FILE);
  // Only read from: every byte is in the image, a failed close loses nothing.
  CloseHandle(file);
  return result;
}

SaveFileResult ReplaceWide(const wchar_t *path, const SaveImage image, bool replaceExisting) {
  // Windows refuses to replace a read-only file or a folder; a rename on
  // some file systems replaces one all the same, so ask before writing.
  DWORD existing = GetFileAttributesW(path);
  if (replaceExisting && existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    return OsError(ERROR_ACCESS_DENIED);
  wchar_t full[MAX_PATH];
  wchar_t *name = nullptr;
  DWORD length = GetFullPathNameW(path, MAX_PATH, full, &name);
  if (length == 0) return LastError();
  // Too long for the buffer: the call says so only by its count.
  if (length >= MAX_PATH) return OsError(ERROR_FILENAME_EXCED_RANGE);
  wchar_t folder[MAX_PATH];
  size_t folderLength = name != nullptr ? (size_t)(name - full) : wcslen(full);
  wmemcpy(folder, full, folderLength);
  folder[folderLength] = L'\0';

  wchar_t temp[MAX_PATH];
  if (GetTempFileNameW(folder, L"brx", 0, temp) == 0) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      error = ERROR_PATH_NOT_FOUND;  // the folder itself is missing
    return OsError(error);
  }
  SaveFileResult written = WriteTemporary(temp, image);
  if (!written.ok()) {
    DeleteFileW(temp);
    return written;
  }
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temp, path, flags)) {
    DWORD error = ReplaceError(path, GetLastError());
    DeleteFileW(temp);
    return OsError(error);
  }
  return Ok();
}

}  // namespace

SaveFileResult ReadSaveFile(const char *path, SaveImage image) {
  WideText wide;
  return Wide(path, &wide) ? ReadWide(wide.c_str(), image) : OsError(ERROR_INVALID_NAME);
}

SaveFileResult ReplaceSaveFile(const char *path, const SaveImage image, bool replaceExisting) {
  WideText wide;
  return Wide(path, &wide) ? ReplaceWide(wide.c_str(), image, replaceExisting) : OsError(ERROR_INVALID_NAME);
}

bool SaveFileExists(const char *path) {
  WideText wide;
  return Wide(path, &wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}
