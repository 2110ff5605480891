// The command's progress on the window's taskbar button, through the
// shell's ITaskbarList3 where the system has it. On Windows XP, or where the
// interface is only a stub, every call does nothing.
#pragma once

#include <windows.h>

enum TaskbarState { TASKBAR_CLEAR, TASKBAR_WAITING, TASKBAR_PROGRESS };

class TaskbarProgress {
 public:
  // On the window's thread, as every call.
  explicit TaskbarProgress(HWND window);
  ~TaskbarProgress();  // clears the button, when it shows anything
  TaskbarProgress(const TaskbarProgress &) = delete;
  TaskbarProgress &operator=(const TaskbarProgress &) = delete;

  void Waiting();                  // the indeterminate state
  void Done(int done, int total);  // the normal state, done of total
  void Clear();

 private:
  void Show(TaskbarState state, int done, int total);
  HWND window_;
  struct ITaskbarList3 *list_;
  TaskbarState shown_ = TASKBAR_CLEAR;
};

// Makes the shell's taskbar object, on the window's thread: when the
// system says the window's button is there ("TaskbarButtonCreated"), which
// is also when it can take progress. Until then, and where it never comes,
// the button shows none.
void PrepareTaskbar();

// For tests: hears every state the button is given, in order.
typedef void (*TaskbarObserver)(TaskbarState state, int done, int total, void *context);
void ObserveTaskbar(TaskbarObserver observer, void *context);
