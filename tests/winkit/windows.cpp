// Waiting, window texts and window lists.
#include "tests/winkit/winkit.h"

namespace winkit {

// Polls conditions, reads and converts window texts, lists windows and posts input for the tests.
// Messages that fetch text carry a two-second limit, while clicks and keys are only posted, so a
// stuck or modal target does not hold the caller for long. Both code page conversions pass through
// UTF-16. The polling loop here also serves WaitGone; it tests the condition before the clock, so
// even a timeout of 0 gives one check.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD stepMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(stepMs);
  }
}

std::string ClassOf(HWND wnd) {
  char name[256] = "";
  GetClassNameA(wnd, name, sizeof name);
  return name;
}

std::string TextOf(HWND wnd) {
  // A window that stops answering must not hang the test.
  const UINT flags = SMTO_ABORTIFHUNG | SMTO_BLOCK;
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(wnd, WM_GETTEXTLENGTH, 0, 0, flags, 2000, &length)) return "";
  // One place more than the length, for the null that WM_GETTEXT writes.
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(wnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), flags, 2000,
                           &copied))
    return "";
  // The text may change between the two messages, so the smaller count wins; the terminator's
  // place goes too.
  text.resize(copied < length ? copied : length);
  return text;
}

std::wstring WideTextOf(HWND wnd) {
  wchar_t text[1024] = L"";
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(wnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000,
                      &copied);
  return text;
}

DWORD ProcessOf(HWND wnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  return pid;
}

static std::wstring ToWide(const std::string& in, UINT from) {
  if (in.empty()) return std::wstring();
  int wide = MultiByteToWideChar(from, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
  std::wstring w(wide, L'\0');
  MultiByteToWideChar(from, 0, in.data(), static_cast<int>(in.size()), &w[0], wide);
  return w;
}

static std::string Convert(const std::string& in, UINT from, UINT to) {
  // The Win32 conversion calls fail on a zero length, so empty input never reaches them.
  if (in.empty()) return in;
  std::wstring w = ToWide(in, from);
  int wide = static_cast<int>(w.size());
  int narrow = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(narrow, '\0');
  WideCharToMultiByte(to, 0, w.data(), wide, &out[0], narrow, nullptr, nullptr);
  return out;
}

std::string AnsiToUtf8(const std::string& ansi) { return Convert(ansi, CP_ACP, CP_UTF8); }
std::string Utf8ToAnsi(const std::string& utf8) { return Convert(utf8, CP_UTF8, CP_ACP); }
std::wstring AnsiToWide(const std::string& ansi) { return ToWide(ansi, CP_ACP); }

int MetricForDpi(int index, int dpi) {
  typedef int(WINAPI * Fn)(int, UINT);
  // Looked up once, at run time, so the program still loads where user32 lacks the function.
  static Fn forDpi = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetSystemMetricsForDpi")));
  return forDpi ? forDpi(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

std::vector<HWND> TopWindows(DWORD processId) {
  std::vector<HWND> found;
  for (HWND h = FindWindowExA(nullptr, nullptr, nullptr, nullptr); h;
       h = FindWindowExA(nullptr, h, nullptr, nullptr)) {
    if (processId == 0 || ProcessOf(h) == processId) found.push_back(h);
  }
  return found;
}

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> found;
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) found.push_back(h);
  return found;
}

HWND FocusOf(HWND wnd) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Asks for the focus of the window's own thread; GetFocus would see only the caller's.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(wnd, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

bool PostClick(HWND dlg, int id) {
  HWND button = GetDlgItem(dlg, id);
  if (!button) return false;
  return PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

void PostKey(HWND wnd, UINT vk) {
  UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
  PostMessageA(wnd, WM_KEYDOWN, vk, 1 | (scan << 16));
  // Bits 30 and 31 mark a key that was down and is now released: Esc, scan code 1, gives
  // 0x00010001 down and 0xC0010001 up.
  PostMessageA(wnd, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

bool WaitGone(HWND wnd, DWORD timeoutMs) {
  return WaitUntil([wnd] { return !IsWindow(wnd); }, timeoutMs);
}

std::string ExeDir() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path);
  // Without a separator, npos + 1 wraps to 0 and the result is empty.
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

}  // namespace winkit
