#include "save/save_commands.h"

#include <string.h>
#include <windows.h>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "save/save.h"
#include "save/save_file.h"
#include "save/save_texts.h"

namespace {

// Connects and runs the storage test. Returns the message that says why the
// cartridge cannot be used, or null when it is ready.
const char *PrepareCartridge(const char *path, const char *noPathMessage, SaveImage image) {
  CWaitCursor wait;
  if (!EnsureConnected()) return kNoDumper;
  if (path == nullptr || path[0] == '\0') return noPathMessage;
  switch (TestSaveMemory(image)) {
    case SAVE_MEMORY_WRITABLE:
      return nullptr;
    case SAVE_MEMORY_NOT_WRITABLE:
      return kNoSaveMemory;
    case SAVE_MEMORY_LINK_ERROR:
      break;
  }
  // The dumper stopped answering: nothing is known about the cartridge.
  return kNoDumper;
}

// Writes the image into the cartridge and reads it back; true only when
// every byte arrived and reads back the same.
bool WriteAndCheck(const SaveImage image) {
  CWaitCursor wait;
  SaveImage check;
  return WriteCartridgeMemory(SAVE_SIZE, image) == SAVE_SIZE && ReadSaveImage(check) == SAVE_SIZE &&
         memcmp(check, image, SAVE_SIZE) == 0;
}

// Connects, tests the save memory and reads the whole image. Returns the
// message that says why there is no backup, or null.
const char *ReadWholeSave(const char *path, SaveImage image) {
  CWaitCursor wait;  // from the first request to the last, test included
  if (const char *refusal = PrepareCartridge(path, kNoBackupFile, image)) return refusal;
  unsigned char testByte = image[0];
  if (ReadSaveImage(image) != SAVE_SIZE) return kReadFailed;
  // The test byte reads as it did before the test, unless its restoring
  // write went wrong on the way: then the cartridge's save is changed.
  if (image[0] != testByte) return kNoDumper;
  return nullptr;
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
  DialogDumperTurn turn;
  if (!turn.ok()) return;
  HWND window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  if (MessageBoxA(window, kConfirmOverwrite, kConfirmCaption, MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return;
  SaveImage image;
  if (const char *refusal = PrepareCartridge(path, kNoWriteFile, image)) {
    AfxMessageBox(refusal);
    return;
  }
  if (MessageBoxA(window, kConfirmAgain, kConfirmCaption, MB_YESNO) != IDYES) return;

  SaveFileResult read = ReadSaveFile(path, image);
  if (read.problem == SAVE_FILE_WRONG_SIZE) {
    AfxMessageBox(kWrongSize);
    return;
  }
  if (!read.ok()) ThrowFileError(read, path);

  AfxMessageBox(WriteAndCheck(image) ? kWriteDone : kWriteFailed);
}

void BackupSave(CWnd * /*owner*/, const char *path) {
  DialogDumperTurn turn;
  if (!turn.ok()) return;
  SaveImage image;
  // The whole image first: an earlier backup is only replaced by a complete one.
  if (const char *failure = ReadWholeSave(path, image)) {
    AfxMessageBox(failure);
    return;
  }
  SaveFileResult written = ReplaceSaveFile(path, image, /*replaceExisting=*/true);
  if (!written.ok()) ThrowFileError(written, path);
  AfxMessageBox(kBackupDone);
}
