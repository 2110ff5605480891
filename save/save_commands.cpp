#include "save/save_commands.h"

#include <string.h>
#include <windows.h>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "save/save.h"

namespace {

const char kConfirmCaption[] = "确认操作";
const char kConfirmOverwrite[] = "写入存档到卡带，卡带原有存档将被覆盖，是否继续！";
const char kConfirmAgain[] = "写入存档到卡带，卡带原有存档将被覆盖，请确认！";
const char kNoDumper[] = "设备连接错误，请检查DUMP器";
const char kNoWriteFile[] = "请先选择读取的存档文件";
const char kNoBackupFile[] = "请先选择保存文件的位置";
const char kNoSaveMemory[] = "卡带存储区无效，请确认卡带能够存储";
const char kWrongSize[] = "存档文件大小错误，请确认打开的是有效的存档文件";
const char kWriteDone[] = "存档写入卡带完成";
const char kWriteFailed[] = "存档写入卡带失败，请检查DUMP器和卡带";
const char kBackupDone[] = "存档保存完成";
const char kReadFailed[] = "读取卡带存档失败，请检查DUMP器和卡带";

// Connects and runs the storage test; false after telling the user why not.
bool PrepareCartridge(const char *path, const char *noPathMessage, SaveImage image) {
  if (!EnsureConnected()) {
    AfxMessageBox(kNoDumper);
    return false;
  }
  if (path == nullptr || path[0] == '\0') {
    AfxMessageBox(noPathMessage);
    return false;
  }
  switch (TestSaveMemory(image)) {
    case SAVE_MEMORY_WRITABLE:
      return true;
    case SAVE_MEMORY_NOT_WRITABLE:
      AfxMessageBox(kNoSaveMemory);
      return false;
    case SAVE_MEMORY_LINK_ERROR:
      break;
  }
  // The dumper stopped answering: nothing is known about the cartridge.
  AfxMessageBox(kNoDumper);
  return false;
}

// A file that another program holds open refuses to be replaced as "access
// denied"; tell the user what really stands in the way.
LONG ReplaceError(const char *path, LONG error) {
  if (error != ERROR_ACCESS_DENIED) return error;
  HANDLE probe = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return error;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

// Replaces the file at path with the image without ever leaving it damaged:
// the bytes go to a temporary file in the same folder, which then takes the
// target's place. Errors name the target, never the temporary file.
void WriteFileReplacing(const char *path, const SaveImage image) {
  char full[MAX_PATH];
  char *name = nullptr;
  DWORD length = GetFullPathNameA(path, sizeof full, full, &name);
  if (length == 0 || length >= sizeof full) CFileException::ThrowOsError(GetLastError(), path);
  char folder[MAX_PATH];
  size_t folderLength = name != nullptr ? (size_t)(name - full) : strlen(full);
  memcpy(folder, full, folderLength);
  folder[folderLength] = '\0';

  char temp[MAX_PATH];
  if (GetTempFileNameA(folder, "brx", 0, temp) == 0) {
    LONG error = (LONG)GetLastError();
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      error = ERROR_PATH_NOT_FOUND;  // the folder itself is missing
    CFileException::ThrowOsError(error, path);
  }
  try {
    CFile file(temp, CFile::modeCreate | CFile::modeWrite);
    file.Write(image, SAVE_SIZE);
    file.Close();
  } catch (CFileException *e) {
    DeleteFileA(temp);
    if (!e->m_strFileName.empty()) e->m_strFileName = path;
    throw;
  }
  if (!MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    LONG error = ReplaceError(path, (LONG)GetLastError());
    DeleteFileA(temp);
    CFileException::ThrowOsError(error, path);
  }
}

}  // namespace

void WriteSave(CWnd *owner, const char *path) {
  HWND window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  if (MessageBoxA(window, kConfirmOverwrite, kConfirmCaption, MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return;
  SaveImage image;
  if (!PrepareCartridge(path, kNoWriteFile, image)) return;
  if (MessageBoxA(window, kConfirmAgain, kConfirmCaption, MB_YESNO) != IDYES) return;

  // Closed when it goes out of scope, after the last message.
  CFile file(path, CFile::modeRead | CFile::shareCompat);
  if (file.GetLength() != SAVE_SIZE) {
    AfxMessageBox(kWrongSize);
    return;
  }
  // A file that shrank under us must not put stale bytes into the cartridge.
  if (file.Read(image, SAVE_SIZE) != SAVE_SIZE)
    throw new CFileException(CFileException::endOfFile, -1, path);

  // Success only for bytes that all arrived and read back the same.
  SaveImage check;
  bool written = WriteCartridgeMemory(SAVE_SIZE, image) == SAVE_SIZE &&
                 ReadSaveImage(check) == SAVE_SIZE && memcmp(check, image, SAVE_SIZE) == 0;
  AfxMessageBox(written ? kWriteDone : kWriteFailed);
}

void BackupSave(CWnd * /*owner*/, const char *path) {
  SaveImage image;
  if (!PrepareCartridge(path, kNoBackupFile, image)) return;
  // The whole image first: an earlier backup is only replaced by a complete one.
  if (ReadSaveImage(image) != SAVE_SIZE) {
    AfxMessageBox(kReadFailed);
    return;
  }
  WriteFileReplacing(path, image);
  AfxMessageBox(kBackupDone);
}
