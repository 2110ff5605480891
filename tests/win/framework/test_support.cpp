#include "test_support.h"

#include <cwchar>

DialogTemplate::DialogTemplate(DWORD style, short x, short y, short cx, short cy, const wchar_t *caption) {
  Put(style);
  Put(DWORD{0});  // extended style
  words_.push_back(0);  // item count, counted by Add
  for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
  words_.push_back(0);  // no menu
  words_.push_back(0);  // standard class
  Put(caption);
}

DialogTemplate &DialogTemplate::Add(WORD id, WORD classAtom, DWORD style, short x, short y, short cx, short cy,
                                    const wchar_t *text) {
  if (words_.size() % 2) words_.push_back(0);  // items start on a DWORD
  Put(style | WS_CHILD | WS_VISIBLE);
  Put(DWORD{0});
  for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
  words_.push_back(id);
  words_.push_back(0xFFFF);
  words_.push_back(classAtom);
  Put(text);
  words_.push_back(0);  // no creation data
  ++words_[4];
  return *this;
}

void DialogTemplate::Put(DWORD value) {
  words_.push_back(LOWORD(value));
  words_.push_back(HIWORD(value));
}

void DialogTemplate::Put(const wchar_t *text) {
  for (; *text; ++text) words_.push_back(static_cast<WORD>(*text));
  words_.push_back(0);
}

bool WaitFor(const std::function<bool()> &done, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 10) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

namespace {

struct Search {
  HWND except;
  bool wantBox;
  HWND found;
};

// As the window shows it, in UTF-8.
std::string TextOf(HWND wnd) {
  wchar_t text[512] = L"";
  GetWindowTextW(wnd, text, 512);
  char utf8[1536] = "";
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

BOOL CALLBACK Visit(HWND wnd, LPARAM param) {
  auto *search = reinterpret_cast<Search *>(param);
  char cls[32] = "";
  GetClassNameA(wnd, cls, sizeof cls);
  if (wnd == search->except || !IsWindowVisible(wnd) || strcmp(cls, "#32770") != 0) return TRUE;
  bool isBox = GetDlgItem(wnd, 0xFFFF) != nullptr;
  if (isBox != search->wantBox) return TRUE;
  search->found = wnd;
  return FALSE;
}

HWND FindOfThread(DWORD threadId, HWND except, bool wantBox) {
  Search search = {except, wantBox, nullptr};
  EnumThreadWindows(threadId, &Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK FindIcon(HWND child, LPARAM param) {
  char cls[32] = "";
  GetClassNameA(child, cls, sizeof cls);
  if (strcmp(cls, "Static") != 0 || (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
  *reinterpret_cast<HICON *>(param) = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
  return FALSE;
}

}  // namespace

HWND FindDialogOfThread(DWORD threadId, HWND except) { return FindOfThread(threadId, except, false); }

HWND FindMessageBoxOfThread(DWORD threadId) { return FindOfThread(threadId, nullptr, true); }

bool WaitForMessageBox(DWORD threadId, MessageBoxSeen *seen, HWND *box) {
  HWND found = nullptr;
  if (!WaitFor([&] { return (found = FindMessageBoxOfThread(threadId)) != nullptr; })) return false;
  seen->owner = GetWindow(found, GW_OWNER);
  seen->caption = TextOf(found);
  seen->text = TextOf(GetDlgItem(found, 0xFFFF));
  seen->icon = nullptr;
  EnumChildWindows(found, &FindIcon, reinterpret_cast<LPARAM>(&seen->icon));
  *box = found;
  return true;
}
