#include "save/save_commands.h"

#include <string.h>
#include <windows.h>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "save/save.h"
#include "save/save_file.h"
#include "save/save_steps.h"
#include "save/save_texts.h"

namespace {

// Connects and runs the storage test. Returns the message that says why the
// cartridge cannot be used, or null when it is ready.
const char *PrepareCartridge(const char *path, const char *noPathMessage, TestByte *test) {
  CWaitCursor wait;
  if (!EnsureConnected()) return kNoDumper;
  if (path == nullptr || path[0] == '\0') return noPathMessage;
  switch (TestSaveMemory(test)) {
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

// Keeps the cartridge's save in the history, then writes the image and
// reads it back. Returns the message for the user and its icon.
const char *KeepAndWrite(const TestByte &test, const char *path, const SaveImage image, UINT *icon) {
  CWaitCursor wait;
  *icon = MB_ICONEXCLAMATION;
  KeepResult kept;
  KeepPreviousSave(test, path, &kept);
  switch (kept.outcome) {
    case KEEP_STORED:
      break;
    case KEEP_READ_FAILED:
    case KEEP_READS_DIFFER:
      return kReadFailed;
    case KEEP_TEST_BYTE:
      return kNoDumper;  // the storage test left its byte changed
    case KEEP_NOT_STORED:
      *icon = MB_ICONSTOP;
      return kHistoryFailed;
  }
  SaveImage check;
  bool same = WriteCartridgeMemory(SAVE_SIZE, image) == SAVE_SIZE && ReadSaveImage(check) == SAVE_SIZE &&
              memcmp(check, image, SAVE_SIZE) == 0;
  return same ? kWriteDone : kWriteFailed;
}

// Connects, tests the save memory and reads the whole image twice. Returns
// the message that says why there is no backup, or null.
const char *ReadWholeSave(const char *path, SaveImage image) {
  CWaitCursor wait;  // from the first request to the last, test included
  TestByte test;
  if (const char *refusal = PrepareCartridge(path, kNoBackupFile, &test)) return refusal;
  SaveImage again;
  if (ReadSaveTwice(image, again) != SAVE_READS_AGREE) return kReadFailed;
  // A restoring write of the test that went wrong on the way is put right;
  // only when that fails too is the cartridge's save changed.
  unsigned char nowReads;
  if (CheckTestByte(image, test, &nowReads) == TEST_BYTE_CHANGED) return kNoDumper;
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
  TestByte test;
  if (const char *refusal = PrepareCartridge(path, kNoWriteFile, &test)) {
    AfxMessageBox(refusal);
    return;
  }
  if (MessageBoxA(window, kConfirmAgain, kConfirmCaption, MB_YESNO) != IDYES) return;

  SaveImage image;
  SaveFileResult read = ReadSaveFile(path, image);
  if (read.problem == SAVE_FILE_WRONG_SIZE) {
    AfxMessageBox(kWrongSize);
    return;
  }
  if (!read.ok()) ThrowFileError(read, path);

  // The cartridge's own save goes into the history before it is overwritten.
  UINT icon;
  const char *outcome = KeepAndWrite(test, path, image, &icon);
  AfxMessageBox(outcome, icon);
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
