#include "ui/command_thread.h"

namespace {

const wchar_t kCallClass[] = L"BrannoxCommandCalls";
enum { WM_RUN_CALL = WM_APP + 1 };

ATOM RegisterCallClass(WNDPROC proc) {
  static ATOM atom = 0;
  if (atom == 0) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kCallClass;
    atom = RegisterClassW(&wc);
  }
  return atom;
}

}  // namespace

CommandThread::CommandThread(HWND keyboard) : keyboard_(keyboard), windowThread_(GetCurrentThreadId()) {
  RegisterCallClass(CallProc);
  // Sent messages reach it from any message loop of this thread, a box's
  // own included, so a call is never left waiting for ours.
  calls_ = CreateWindowExW(0, kCallClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

CommandThread::~CommandThread() {
  if (calls_ != nullptr) DestroyWindow(calls_);
}

LRESULT CALLBACK CommandThread::CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_RUN_CALL) return DefWindowProcW(hwnd, message, wParam, lParam);
  const Call *call = reinterpret_cast<const Call *>(lParam);
  call->run(call->context);
  return 0;
}

DWORD WINAPI CommandThread::ThreadMain(void *self) {
  CommandThread *t = static_cast<CommandThread *>(self);
  // One input state with the window's thread: the wait cursor the window
  // shows is the cursor of the command's requests too.
  AttachThreadInput(GetCurrentThreadId(), t->windowThread_, TRUE);
  t->work_.run(t->work_.context);
  AttachThreadInput(GetCurrentThreadId(), t->windowThread_, FALSE);
  return 0;
}

void CommandThread::OnWindowThreadCall(Call call) {
  if (GetCurrentThreadId() == windowThread_ || calls_ == nullptr)
    call.run(call.context);
  else
    SendMessageW(calls_, WM_RUN_CALL, 0, reinterpret_cast<LPARAM>(&call));
}

void CommandThread::PostToWindowThread(const Call *call) {
  if (calls_ != nullptr) PostMessageW(calls_, WM_RUN_CALL, 0, reinterpret_cast<LPARAM>(call));
}

void CommandThread::RunCall(Call work) {
  work_ = work;
  HANDLE thread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  if (thread == nullptr) {  // no thread to be had: the old way, blocking
    work.run(work.context);
    return;
  }
  bool quit = false;
  int quitCode = 0;
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {  // for the loop outside, once the command is over
        quit = true;
        quitCode = (int)msg.wParam;
        continue;
      }
      if (keyboard_ != nullptr && IsDialogMessageW(keyboard_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  CloseHandle(thread);
  if (quit) PostQuitMessage(quitCode);
}
