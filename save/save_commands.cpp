#include "save/save_commands.h"

#include <string.h>
#include <windows.h>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "save/save.h"
#include "save/save_file.h"
#include "save/save_texts.h"

namespace {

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

// A file problem as the framework's file exception, naming the file as the
// dialog knows it. A failed close reports no name, as the framework's own
// close does.
[[noreturn]] void ThrowFileError(const SaveFileResult &result, const char *path) {
  const char *name = result.atClose ? nullptr : path;
  if (result.osError != SAVE_FILE_NO_OS_ERROR) CFileException::ThrowOsError(result.osError, name);
  int cause = result.problem == SAVE_FILE_DISK_FULL     ? CFileException::diskFull
              : result.problem == SAVE_FILE_END_OF_FILE ? CFileException::endOfFile
                                                        : CFileException::genericException;
  throw new CFileException(cause, -1, name);
}

}  // namespace

void WriteSave(CWnd *owner, const char *path) {
  HWND window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  if (MessageBoxA(window, kConfirmOverwrite, kConfirmCaption, MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return;
  SaveImage image;
  if (!PrepareCartridge(path, kNoWriteFile, image)) return;
  if (MessageBoxA(window, kConfirmAgain, kConfirmCaption, MB_YESNO) != IDYES) return;

  SaveFileResult read = ReadSaveFile(path, image);
  if (read.problem == SAVE_FILE_WRONG_SIZE) {
    AfxMessageBox(kWrongSize);
    return;
  }
  if (!read.ok()) ThrowFileError(read, path);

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
  SaveFileResult written = ReplaceSaveFile(path, image, /*replaceExisting=*/true);
  if (!written.ok()) ThrowFileError(written, path);
  AfxMessageBox(kBackupDone);
}
