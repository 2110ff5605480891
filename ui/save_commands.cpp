#include "ui/save_commands.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "save/save_steps.h"
#include "save/save_texts.h"

namespace {

// The dialog's answers to the steps: its two boxes, and the wait cursor
// over every request to the dumper and over the wait for another program.
class DialogFrontEnd : public SaveFrontEnd {
 public:
  explicit DialogFrontEnd(CWnd *owner) : window_(owner != nullptr ? owner->GetSafeHwnd() : nullptr) {}

  void WaitingForDumper() override { wait_.emplace(); }
  DumperStatus Connect() override {
    if (!wait_) wait_.emplace();
    return SaveFrontEnd::Connect();
  }
  bool Confirm(SaveQuestion question, const SaveQuestionFacts &) override {
    wait_.reset();
    bool yes = question == QUESTION_OVERWRITE
                   ? MessageBoxA(window_, kConfirmOverwrite, kConfirmCaption, MB_OKCANCEL | MB_ICONWARNING) == IDOK
                   : MessageBoxA(window_, kConfirmAgain, kConfirmCaption, MB_YESNO) == IDYES;
    if (yes && question == QUESTION_AGAIN) wait_.emplace();
    return yes;
  }
  // Before the result box: the cursor from before is back.
  void Done() { wait_.reset(); }

 private:
  HWND window_;
  std::optional<CWaitCursor> wait_;
};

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

// A kept save's path (UTF-8) in the dialog's code page.
std::string Shown(const std::string &utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(n > 0 ? n : 1, L'\0');  // not std::wstring: see afx/filedlg.cpp
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  n = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n : 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, &text[0], n, nullptr, nullptr);
  return text.c_str();
}

// What the dumper's side of a command came to, as the dialog says it; null
// when there is nothing to say.
const char *DumperMessage(SaveEnd end, const char *noPath) {
  switch (end) {
    case END_DUMPER_BUSY:  // the other program never let go: as good as no dumper
    case END_NO_DUMPER:
    case END_LINK_LOST:
    case END_TEST_BYTE_CHANGED:  // the dumper did not carry the test's restore
      return kNoDumper;
    case END_NO_FILE:
      return noPath;
    case END_NO_SAVE_MEMORY:
      return kNoSaveMemory;
    default:
      return nullptr;
  }
}

}  // namespace

void WriteSave(CWnd *owner, const char *path) {
  DialogFrontEnd front(owner);
  SaveOutcome o;
  RunWrite(front, path, &o);
  front.Done();
  if (const char *message = DumperMessage(o.end, kNoWriteFile)) {
    AfxMessageBox(message);
    return;
  }
  switch (o.end) {
    case END_FILE_PROBLEM:
      if (o.file.problem != SAVE_FILE_WRONG_SIZE) ThrowFileError(o.file, path);
      AfxMessageBox(kWrongSize);
      return;
    case END_HISTORY_UNUSABLE:
    case END_NOT_KEPT:
      AfxMessageBox(kHistoryFailed, MB_ICONSTOP);
      return;
    case END_READ_CUT:
    case END_READS_DIFFER:
      AfxMessageBox(kReadFailed, MB_ICONEXCLAMATION);
      return;
    case END_KEPT_BYTE_DIFFERS:
      AfxMessageBox((std::string(kKeptByteDiffers) + Shown(o.kept)).c_str(), MB_ICONEXCLAMATION);
      return;
    case END_WRITE_CUT:
    case END_WRITE_MISMATCH:
      AfxMessageBox(kWriteFailed, MB_ICONEXCLAMATION);
      return;
    case END_DONE:
      AfxMessageBox(kWriteDone, MB_ICONEXCLAMATION);
      return;
    default:  // declined, or stopped: the user knows
      return;
  }
}

void BackupSave(CWnd * /*owner*/, const char *path) {
  DialogFrontEnd front(nullptr);
  SaveOutcome o;
  RunBackup(front, path, /*replaceExisting=*/true, &o);
  front.Done();
  if (const char *message = DumperMessage(o.end, kNoBackupFile)) {
    AfxMessageBox(message);
    return;
  }
  switch (o.end) {
    case END_READ_CUT:
    case END_READS_DIFFER:
      AfxMessageBox(kReadFailed);
      return;
    case END_FILE_PROBLEM:
      ThrowFileError(o.file, path);
    case END_DONE:
      AfxMessageBox(kBackupDone);
      return;
    default:
      return;
  }
}
