// Small helpers for the framework's window tests: dialog templates built in
// memory, a script thread that drives a modal dialog, and message box reading.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A DLGTEMPLATE (no font) with its items, kept in DWORD-aligned memory.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short x, short y, short cx, short cy, const wchar_t *caption);
  // classAtom: 0x0080 button, 0x0081 edit, 0x0082 static.
  DialogTemplate &Add(WORD id, WORD classAtom, DWORD style, short x, short y, short cx, short cy,
                      const wchar_t *text);
  LPCDLGTEMPLATE Get() const { return reinterpret_cast<LPCDLGTEMPLATE>(words_.data()); }

 private:
  void Put(DWORD value);
  void Put(const wchar_t *text);
  std::vector<WORD> words_;
};

// Polls done every 10 ms for up to timeoutMs.
bool WaitFor(const std::function<bool()> &done, DWORD timeoutMs = 5000);

// The visible top-level "#32770" window of this thread, other than except.
HWND FindDialogOfThread(DWORD threadId, HWND except = nullptr);

// A message box of that thread (a dialog with the text static 0xFFFF), or null.
HWND FindMessageBoxOfThread(DWORD threadId);

struct MessageBoxSeen {
  HWND owner = nullptr;
  std::string caption;  // UTF-8, as the texts of the framework
  std::string text;
  HICON icon = nullptr;  // compare with LoadIcon(NULL, IDI_...)
};
// Waits for a message box of that thread and reads it.
bool WaitForMessageBox(DWORD threadId, MessageBoxSeen *seen, HWND *box);
