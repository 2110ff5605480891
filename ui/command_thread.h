// A command of the dialog runs its requests on a thread of its own, so that
// the window answers its messages all the time (a window that pumps nothing
// for 5 s is "(未响应)"). The window's thread waits for it in a message loop;
// everything the command shows (boxes, cursor, progress) runs back on the
// window's thread, one call at a time, while the command waits.
#pragma once

#include <windows.h>

class CommandThread {
 public:
  // keyboard: the window whose dialog keys (Esc, Tab) work meanwhile.
  explicit CommandThread(HWND keyboard);
  ~CommandThread();
  CommandThread(const CommandThread &) = delete;
  CommandThread &operator=(const CommandThread &) = delete;

  // A function and what it works on. (No std::function: its machinery
  // costs the release exe more than the lambdas it carries.)
  struct Call {
    void (*run)(void *context);
    void *context;
  };
  template <class F>
  static Call CallOf(F &f) {
    return {[](void *context) { (*static_cast<F *>(context))(); }, &f};
  }

  // Runs work on the command's thread and answers messages until it ends.
  template <class F>
  void Run(F work) {
    RunCall(CallOf(work));
  }
  // From the command's thread: runs call on the window's thread, and
  // returns when it has. From the window's thread: runs it at once.
  template <class F>
  void OnWindowThread(F call) {
    OnWindowThreadCall(CallOf(call));
  }
  // From the command's thread: runs *call on the window's thread soon,
  // without waiting for it (call must outlive Run).
  void PostToWindowThread(const Call *call);

 private:
  void RunCall(Call work);
  void OnWindowThreadCall(Call call);
  static DWORD WINAPI ThreadMain(void *self);
  static LRESULT CALLBACK CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND keyboard_;
  HWND calls_;  // a message-only window of the window's thread
  DWORD windowThread_;
  Call work_ = {nullptr, nullptr};
};
