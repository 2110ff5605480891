/*
 * Builds a small dialog from a template laid out in memory, with no resource file. Template writes
 * the header, the caption, the font and then the controls of kItems into one buffer of WORDs,
 * which Create or Run hands to Windows. Create returns the window of a modeless dialog, whose
 * messages the caller has to pump, while Run blocks until the dialog ends. Each has its own dialog
 * procedure, because a modal dialog must be closed with EndDialog and a modeless one with
 * DestroyWindow.
 */
#include "tests/winkit/sample_dialog.h"

namespace winkit_sample {

// Positions and sizes are in dialog units. The array's order is also the tab order.
const Item kItems[] = {
    {0xFFFF, "Button", 0x80, "Group", 7, 7, 287, 29, WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
    {0xFFFF, "Static", 0x82, "Label:", 12, 19, 47, 9, WS_CHILD | WS_VISIBLE | WS_GROUP},
    {1000, "Edit", 0x81, "", 59, 17, 172, 12,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
    {1002, "Button", 0x80, "...", 237, 17, 20, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {1004, "Button", 0x80, "Run", 263, 49, 24, 12, WS_CHILD | WS_VISIBLE},
};
const size_t kItemCount = sizeof kItems / sizeof kItems[0];

static void PutText(std::vector<WORD>& t, const std::string& ansi) {
  // A length of -1 counts the terminating zero too, so the copied text brings its own; an empty
  // string adds a single zero WORD.
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(n);
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), n);
  t.insert(t.end(), wide.begin(), wide.end());
}

// Each item must start on a DWORD boundary; an odd number of WORDs gets one more.
static void Align(std::vector<WORD>& t) {
  if (t.size() % 2) t.push_back(0);
}

static std::vector<WORD> Template(const std::string& caption) {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / 2);
  // This pointer is good only until the first push_back, which may move the buffer, so the header
  // is filled before that.
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  d->style = DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  d->dwExtendedStyle = WS_EX_APPWINDOW;
  d->cdit = static_cast<WORD>(kItemCount);
  d->cx = kWidth;
  d->cy = kHeight;
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  PutText(t, caption);
  // DS_SETFONT makes Windows expect a point size and a face name here.
  t.push_back(9);
  PutText(t, "MS Shell Dlg");
  for (size_t i = 0; i < kItemCount; ++i) {
    const Item& item = kItems[i];
    Align(t);
    size_t at = t.size();
    t.resize(at + sizeof(DLGITEMTEMPLATE) / 2);
    // Taken after the resize, as that may have moved the buffer.
    auto* it = reinterpret_cast<DLGITEMTEMPLATE*>(t.data() + at);
    it->style = item.style;
    it->x = static_cast<short>(item.x);
    it->y = static_cast<short>(item.y);
    it->cx = static_cast<short>(item.cx);
    it->cy = static_cast<short>(item.cy);
    it->id = static_cast<WORD>(item.id);
    // 0xFFFF says that a class atom follows instead of a class name.
    t.push_back(0xFFFF);
    t.push_back(item.atom);
    PutText(t, item.text);
    t.push_back(0);  // no creation data
  }
  return t;
}

static INT_PTR CALLBACK ModalProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

static INT_PTR CALLBACK ModelessProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    DestroyWindow(dlg);
    return TRUE;
  }
  return FALSE;
}

HWND Create(const std::string& caption) {
  std::vector<WORD> t = Template(caption);
  return CreateDialogIndirectA(GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()), nullptr,
                               ModelessProc);
}

// Returns the id that closed the dialog, IDOK or IDCANCEL, or -1 if it could not be made.
INT_PTR Run(const std::string& caption) {
  std::vector<WORD> t = Template(caption);
  return DialogBoxIndirectA(GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()), nullptr,
                            ModalProc);
}

}  // namespace winkit_sample
