#include "ui/save_commands.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "dumper/win32/system_library.h"
#include "save/save_steps.h"
#include "save/save_texts.h"
#include "ui/command_thread.h"
#include "ui/dialog_text.h"
#include "ui/taskbar.h"

namespace {

bool g_running = false;
bool g_changing = false;  // the window's thread's own, as BlockShutdown
// Set on the window's thread, asked from the command's.
std::atomic<bool> g_sessionEnding{false};
// WM_ENDSESSION(TRUE) came: nobody reads a box any more.
bool g_sessionOver = false;
// The running command's, for a close that comes while it waits for the dumper.
DumperLockCancel *g_lockCancel = nullptr;

// Log-off and shutdown wait while the cartridge is being changed, with a
// reason to show. Bound at run time: Windows XP has no such call.
void BlockShutdown(HWND window, bool block) {
  typedef BOOL(WINAPI * CreateFn)(HWND, LPCWSTR);
  typedef BOOL(WINAPI * DestroyFn)(HWND);
  HMODULE user = GetModuleHandleA("user32.dll");
  if (window == nullptr || user == nullptr) return;
  if (block) {
    if (CreateFn create = (CreateFn)(void *)GetProcAddress(user, "ShutdownBlockReasonCreate"))
      create(window, AfxWiden(Say("正在写入卡带存档，请稍候", "Writing the cartridge's save, please wait").c_str()).data());
  } else if (DestroyFn destroy = (DestroyFn)(void *)GetProcAddress(user, "ShutdownBlockReasonDestroy")) {
    destroy(window);
  }
}

// The dialog's answers to the steps, which run on the command's thread:
// every one of them is carried out on the window's thread. The wait cursor
// shows over every request to the dumper and over the wait for another
// program, not over a question.
class DialogFrontEnd : public SaveFrontEnd {
 public:
  DialogFrontEnd(HWND window, CommandThread &thread, TaskbarProgress &taskbar)
      : window_(window), thread_(thread), taskbar_(taskbar) {}

  void WaitingForDumper() override {
    thread_.OnWindowThread([this] {
      wait_.emplace();
      taskbar_.Waiting();
    });
  }
  DumperStatus Connect() override {
    thread_.OnWindowThread([this] {
      if (!wait_) wait_.emplace();
    });
    return SaveFrontEnd::Connect();
  }
  bool Confirm(SaveQuestion question, const SaveQuestionFacts &) override {
    bool yes = false;
    thread_.OnWindowThread([&] {
      wait_.reset();
      if (!g_sessionEnding)  // else nobody is there to ask
        yes = question == QUESTION_OVERWRITE ? Ask(Say(kConfirmOverwrite, kConfirmOverwriteEn), MB_OKCANCEL | MB_ICONWARNING) == IDOK
                                             : Ask(Say(kConfirmAgain, kConfirmAgainEn), MB_YESNO) == IDYES;
      // A yes given once the session ends starts nothing, and neither does
      // the answer of a box that WM_QUIT took away (under Wine, IDOK).
      if (g_sessionEnding) {
        yes = false;
        stoppedBySession_ = true;
        return;
      }
      if (yes && question == QUESTION_AGAIN) wait_.emplace();
    });
    return yes;
  }
  // Progress is not waited for: the latest count goes to the window's
  // thread, one message at a time (a call and its answer per request would
  // cost the command some 2 % of its time under Wine).
  void Progress(SavePass, int done, int planned) override {
    progress_.store((unsigned long long)(unsigned)done << 32 | (unsigned)planned);
    // A tenth of a second is often enough for a button; the end always shows.
    DWORD now = GetTickCount();
    if (done < planned && now - lastPost_ < 100) return;
    lastPost_ = now;
    if (!progressPosted_.exchange(true)) thread_.PostToWindowThread(&showProgress_);
  }
  bool StopRequested() override { return g_sessionEnding; }
  // Looked at and set on the window's thread, where WM_QUERYENDSESSION is
  // answered: a change starts only before a TRUE answer, never after it.
  bool BeginChanging() override {
    bool started = false;
    thread_.OnWindowThread([&] {
      if (g_sessionEnding) return;
      started = g_changing = true;
      BlockShutdown(window_, true);
    });
    return started;
  }
  void ChangingCartridge(bool changing) override {
    thread_.OnWindowThread([&] {
      g_changing = changing;
      BlockShutdown(window_, changing);
    });
  }
  // A question, captioned as such.
  int Ask(const std::string &text, UINT type) {
    return MessageBoxW(window_, AfxWiden(text.c_str()).data(),
                       AfxWiden(Say(kConfirmCaption, kConfirmCaptionEn).c_str()).data(), type);
  }
  // A question skipped, or its answer set aside, because the session was ending.
  bool stoppedBySession() const { return stoppedBySession_; }
  // On the window's thread, before the result box: the cursor from before
  // is back, and the button shows no progress.
  void Done() {
    progressPosted_ = true;  // the last count, which may not have been shown yet
    ShowProgress();
    wait_.reset();
    taskbar_.Clear();
  }

 private:
  // On the window's thread: the latest count, once.
  void ShowProgress() {
    if (!progressPosted_.exchange(false)) return;
    unsigned long long both = progress_.load();
    if (both == 0) return;  // nothing counted
    taskbar_.Done((int)(both >> 32), (int)(both & 0xFFFFFFFFu));
  }

  HWND window_;
  CommandThread &thread_;
  TaskbarProgress &taskbar_;
  std::optional<CWaitCursor> wait_;
  std::atomic<unsigned long long> progress_{0};  // done << 32 | planned
  std::atomic<bool> progressPosted_{false};
  DWORD lastPost_ = 0;  // the command's thread's own
  bool stoppedBySession_ = false;
  const CommandThread::Call showProgress_ = {
      [](void *self) { static_cast<DialogFrontEnd *>(self)->ShowProgress(); }, this};
};

// Runs one command's steps away from the window's thread, which answers its
// messages meanwhile. True when a close ended its wait for the dumper.
template <class Steps>
bool RunCommand(CWnd *owner, SaveOutcome *o, Steps steps) {
  HWND window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  CommandThread thread(window);
  TaskbarProgress taskbar(window);
  DialogFrontEnd front(window, thread, taskbar);
  DumperLockCancel cancel;
  g_running = true;
  g_lockCancel = &cancel;
  thread.Run([&] {
    DumperLockCancel::Scope scope(&cancel);
    steps(front, o);
  });
  g_lockCancel = nullptr;
  g_running = false;
  front.Done();
  // A question the session's end set aside is no "no": the end stopped it.
  if (o->end == END_DECLINED && front.stoppedBySession()) o->end = END_STOPPED;
  return o->end == END_DUMPER_BUSY && cancel.cancelled();
}

// A file problem as the framework's file exception, naming the file as the
// dialog knows it (UTF-8). A failed close reports no name, as the framework's own
// close does.
[[noreturn]] void ThrowFileError(const SaveFileResult &result, const char *path) {
  const char *name = result.atClose ? nullptr : path;
  if (result.osError != SAVE_FILE_NO_OS_ERROR) CFileException::ThrowOsError(result.osError, name);
  int cause = result.problem == SAVE_FILE_DISK_FULL     ? CFileException::diskFull
              : result.problem == SAVE_FILE_END_OF_FILE ? CFileException::endOfFile
                                                        : CFileException::genericException;
  throw new CFileException(cause, -1, name);
}

// A text with up to three numbers filled in (user32's formatter: no C
// runtime's in the exe; it copies the UTF-8 bytes around them as they are).
std::string Format(const std::string &format, unsigned a, unsigned b, unsigned c = 0) {
  char text[1024];  // wsprintf's most
  wsprintfA(text, format.c_str(), a, b, c);
  return text;
}

// What the dumper's side of a command came to, as the dialog says it; ""
// when there is nothing to say.
std::string DumperMessage(SaveEnd end, const std::string &noPath) {
  switch (end) {
    case END_NO_DUMPER:
    case END_LINK_LOST:
      return Say(kNoDumper, kNoDumperEn);
    case END_NO_FILE:
      return noPath;
    case END_NO_SAVE_MEMORY:
      return Say(kNoSaveMemory, kNoSaveMemoryEn);
    default:
      return "";
  }
}

// A storage test that could not put its byte back, named with the byte's
// values; "" when it did.
std::string TestByteMessage(const SaveOutcome &o) {
  std::string recorded =
      o.byteRecorded ? Say(kByteInHistory, kByteInHistoryEn) : Say(kByteNotInHistory, kByteNotInHistoryEn);
  if (o.end == END_TEST_BYTE_CHANGED)
    return Format(Say(kTestByteNotPutBack, kTestByteNotPutBackEn), o.test.before, o.test.nowReads, o.test.nowReads) +
           recorded + Say(kTestByteHowBack, kTestByteHowBackEn);
  if (o.end == END_LINK_LOST && o.test.inDoubt)
    return Say(kNoDumper, kNoDumperEn) + "\n" +
           Format(Say(kTestByteMayDiffer, kTestByteMayDifferEn), o.test.nowReads, o.test.before) + recorded +
           Say(kTestByteMayDifferRest, kTestByteMayDifferRestEn);
  return "";
}

// The ends both commands tell alike; false when o ended otherwise.
bool SaidCommonEnd(const SaveOutcome &o, bool waitClosed) {
  std::string byte = TestByteMessage(o);
  if (!byte.empty()) {
    AfxMessageBox(byte.c_str(), MB_ICONEXCLAMATION);
    return true;
  }
  switch (o.end) {
    case END_DUMPER_BUSY:  // after a close, the window goes at once
      if (!waitClosed) AfxMessageBox(Say(kDumperBusyBox, kDumperBusyBoxEn).c_str(), MB_ICONEXCLAMATION);
      return true;
    case END_STOPPED: {  // by the session's end; once it is over, nobody reads it
      if (g_sessionOver) return true;
      std::string text = Say(kStoppedForSession, kStoppedForSessionEn);
      if (!o.kept.empty()) text += "\n" + Say(kKeptAt, kKeptAtEn) + o.kept;
      AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool CommandRunning() { return g_running; }
bool ChangingCartridge() { return g_changing; }

void StopWaitingForDumper() {
  if (g_lockCancel != nullptr) g_lockCancel->Cancel();
}

bool AgreeToEndSession() {
  if (g_changing) return false;
  g_sessionEnding = true;
  return true;
}

void EndSession(bool ending) {
  g_sessionEnding = ending;
  g_sessionOver = ending;
  // Windows ends the process as soon as this returns, so a change that runs
  // is waited for here, answering only the messages sent meanwhile: the
  // command's thread carries out each step's calls through them, its last
  // one included. Windows waits 5 s for an answer to WM_ENDSESSION, then
  // lists the program as keeping the session from ending and lets the user
  // end it (Microsoft's "Shutdown Changes for Windows Vista"). The rest of
  // a write takes about 2 s on the dumper; a write cut later leaves the
  // save it replaced in the history folder.
  while (ending) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (!g_changing) break;
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
  }
}

void WriteSave(CWnd *owner, const char *path) {
  SaveOutcome o;
  bool waitClosed =
      RunCommand(owner, &o, [path](SaveFrontEnd &front, SaveOutcome *out) { RunWrite(front, path, out); });
  if (SaidCommonEnd(o, waitClosed)) return;
  std::string message = DumperMessage(o.end, Say(kNoWriteFile, kNoWriteFileEn));
  if (!message.empty()) {
    AfxMessageBox(message.c_str());
    return;
  }
  const std::string keptAt = "\n" + Say(kKeptAt, kKeptAtEn) + o.kept;
  switch (o.end) {
    case END_FILE_PROBLEM:
      if (o.file.problem != SAVE_FILE_WRONG_SIZE) ThrowFileError(o.file, path);
      AfxMessageBox(Say(kWrongSize, kWrongSizeEn).c_str());
      return;
    case END_HISTORY_UNUSABLE:
    case END_NOT_KEPT:
      AfxMessageBox(Say(kHistoryFailed, kHistoryFailedEn).c_str(), MB_ICONSTOP);
      return;
    case END_READ_CUT:
    case END_READS_DIFFER:
      AfxMessageBox(Say(kReadFailed, kReadFailedEn).c_str(), MB_ICONEXCLAMATION);
      return;
    case END_KEPT_BYTE_DIFFERS:
      AfxMessageBox((Format(Say(kKeptByteDiffers, kKeptByteDiffersEn), o.test.before, o.nowReads) + o.kept).c_str(),
                    MB_ICONEXCLAMATION);
      return;
    case END_CARTRIDGE_CHANGED:  // and where the save of the one in the dumper is kept
      AfxMessageBox((Say(kCartridgeChanged, kCartridgeChangedEn) +
                     Format(Say(kCartridgeChangedByte, kCartridgeChangedByteEn), o.changedAt, o.checked, o.nowReads) +
                     "\n" + Say(kChangedKeptAt, kChangedKeptAtEn) + o.kept)
                        .c_str(),
                    MB_ICONEXCLAMATION);
      return;
    case END_WRITE_CUT:  // and where the save from before is kept, to write back
    case END_WRITE_MISMATCH:
      AfxMessageBox((Say(kWriteFailed, kWriteFailedEn) + keptAt).c_str(), MB_ICONEXCLAMATION);
      return;
    case END_DONE:  // and where the save it replaced is kept
      AfxMessageBox((Say(kWriteDone, kWriteDoneEn) + keptAt).c_str(), MB_ICONEXCLAMATION);
      return;
    default:  // declined: the user knows
      return;
  }
}

void BackupSave(CWnd *owner, const char *path) {
  SaveOutcome o;
  bool waitClosed = RunCommand(owner, &o, [path](SaveFrontEnd &front, SaveOutcome *out) {
    RunBackup(front, path, true, out);
  });
  if (SaidCommonEnd(o, waitClosed)) return;
  std::string message = DumperMessage(o.end, Say(kNoBackupFile, kNoBackupFileEn));
  if (!message.empty()) {
    AfxMessageBox(message.c_str());
    return;
  }
  switch (o.end) {
    case END_READ_CUT:
    case END_READS_DIFFER:
      AfxMessageBox(Say(kReadFailed, kReadFailedEn).c_str());
      return;
    case END_FILE_PROBLEM:
      ThrowFileError(o.file, path);
    case END_DONE:
      AfxMessageBox(Say(kBackupDone, kBackupDoneEn).c_str());
      return;
    default:
      return;
  }
}

void OpenHistoryFolder(CWnd *owner) {
  HWND window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  std::string folder;
  SaveFileResult made = FindHistoryFolder(&folder, /*create=*/true);
  // The shell is bound here: imported, its DLLs would load at every start.
  typedef HINSTANCE(WINAPI * OpenFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  HMODULE shell = made.ok() ? LoadSystemLibrary(L"shell32.dll") : nullptr;
  OpenFn open = shell != nullptr ? (OpenFn)(void *)GetProcAddress(shell, "ShellExecuteW") : nullptr;
  if (open != nullptr && (INT_PTR)open(window, L"open", AfxWiden(folder.c_str()).data(), nullptr, nullptr, SW_SHOWNORMAL) > 32)
    return;
  AfxMessageBox((Say(kHistoryUnopened, kHistoryUnopenedEn) + folder).c_str(), MB_ICONEXCLAMATION);
}
