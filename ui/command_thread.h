// A command of the dialog runs its requests on a thread of its own, so that
// the window answers its messages all the time (a window that pumps nothing
// for 5 s is "(未响应)"). The window's thread waits for it in a message loop;
// everything the command shows (boxes, cursor, progress) runs back on the
// window's thread, one call at a time, while the command waits.
#pragma once

#include <windows.h>

#include <functional>

class CommandThread {
 public:
  // keyboard: the window whose dialog keys (Esc, Tab) work meanwhile.
  explicit CommandThread(HWND keyboard);
  ~CommandThread();
  CommandThread(const CommandThread &) = delete;
  CommandThread &operator=(const CommandThread &) = delete;

  // Runs work on the command's thread and answers messages until it ends.
  void Run(const std::function<void()> &work);
  // From the command's thread: runs call on the window's thread, and
  // returns when it has. From the window's thread: runs it at once.
  void OnWindowThread(const std::function<void()> &call);

 private:
  static DWORD WINAPI ThreadMain(void *self);
  static LRESULT CALLBACK CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND keyboard_;
  HWND calls_;  // a message-only window of the window's thread
  DWORD windowThread_;
  const std::function<void()> *work_ = nullptr;
};
