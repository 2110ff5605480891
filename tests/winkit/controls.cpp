// Dialog controls, dialog units and the common file dialog.
#include "tests/winkit/winkit.h"

namespace winkit {

std::vector<ControlInfo> ListControls(HWND dlg) {
  std::vector<ControlInfo> controls;
  for (HWND child : ChildrenOf(dlg)) {
    ControlInfo c;
    c.wnd = child;
    c.id = GetDlgCtrlID(child);
    c.className = ClassOf(child);
    c.text = TextOf(child);
    c.style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
    c.exStyle = static_cast<DWORD>(GetWindowLongA(child, GWL_EXSTYLE));
    GetWindowRect(child, &c.rect);
    // Turns the screen rectangle into the dialog's client coordinates, treating the RECT as two
    // points.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&c.rect), 2);
    controls.push_back(c);
  }
  return controls;
}

// By definition 4 horizontal and 8 vertical dialog units make one base unit, so mapping a 4 x 8
// rectangle reads both off directly. A failed mapping gives a default BaseUnits.
BaseUnits BaseUnitsOf(HWND dlg) {
  RECT r{0, 0, 4, 8};
  if (!MapDialogRect(dlg, &r)) return {};
  return {r.right, r.bottom};
}

namespace {

// The font as the dialog manager makes it for a template, selected into a
// screen DC for the measuring.
struct FontDc {
  FontDc(const char* face, int points, int dpi) : dc(GetDC(nullptr)) {
    if (dpi == 0) dpi = GetDeviceCaps(dc, LOGPIXELSY);
    // The negative height asks for the character height, not the cell height with its internal
    // leading: 9 points at 96 dpi give -12.
    font = CreateFontA(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    old = SelectObject(dc, font);
  }
  ~FontDc() {
    // The font must be out of the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
  }
  HDC dc;
  HFONT font;
  HGDIOBJ old;
};

}  // namespace

BaseUnits BaseUnitsForFont(const char* face, int points, int dpi) {
  FontDc measure(face, points, dpi);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{};
  // Dividing the width of the 52 letters by 26 gives twice the average, which the return line
  // halves with rounding: 340 / 26 = 13, (13 + 1) / 2 = 7, for an average of about 6.5.
  GetTextExtentPoint32A(measure.dc, kLetters, 52, &size);
  TEXTMETRICA metrics{};
  GetTextMetricsA(measure.dc, &metrics);
  // Average letter width, rounded to the nearest pixel.
  return {static_cast<int>((size.cx / 26 + 1) / 2), static_cast<int>(metrics.tmHeight)};
}

int TextWidthInFont(const char* face, int points, int dpi, const std::string& text) {
  FontDc measure(face, points, dpi);
  SIZE size{};
  GetTextExtentPoint32A(measure.dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The size is rounded apart from the position, so equal controls get equal sizes wherever they
// stand. With units.x = 7, x = 7 and cx = 287 give 12 + 502 = 514, while mapping the right edge
// 294 in one go would give 515.
RECT DluToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
  RECT r;
  r.left = MulDiv(x, units.x, 4);
  r.top = MulDiv(y, units.y, 8);
  r.right = r.left + MulDiv(cx, units.x, 4);
  r.bottom = r.top + MulDiv(cy, units.y, 8);
  return r;
}

// ---- common file dialogs ---------------------------------------------------

static const int kFileNameCombo = 0x47C;  // cmb13
static const int kFileNameEdit = 0x480;   // edt1

// Depth first: a child is tested before its own children, and the first match ends the search.
static HWND FindDescendant(HWND parent, const std::function<bool(HWND)>& match) {
  for (HWND child : ChildrenOf(parent)) {
    if (match(child)) return child;
    if (HWND inner = FindDescendant(child, match)) return inner;
  }
  return nullptr;
}

HWND FileNameEdit(HWND fileDialog) {
  // The class is tested as well as the id, since a combo box can carry kFileNameCombo while the
  // edit to fill lies inside it.
  return FindDescendant(fileDialog, [](HWND h) {
    int id = GetDlgCtrlID(h);
    return ClassOf(h) == "Edit" && (id == kFileNameCombo || id == kFileNameEdit);
  });
}

// The file name edit is what tells a file dialog from other #32770 windows, such as message boxes.
HWND FindFileDialog(DWORD processId, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND h : TopWindows(processId))
          if (ClassOf(h) == "#32770" && IsWindowVisible(h) && FileNameEdit(h)) return (found = h) != nullptr;
        return false;
      },
      timeoutMs);
  return found;
}

bool SetFileDialogName(HWND fileDialog, const std::string& path) {
  HWND edit = FileNameEdit(fileDialog);
  if (!edit) return false;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &result))
    return false;
  // Reads the text back, so true means that the edit really holds the path; AcceptFileDialog
  // presses OK only then.
  return TextOf(edit) == path;
}

bool AcceptFileDialog(HWND fileDialog, const std::string& path) {
  return SetFileDialogName(fileDialog, path) && PostClick(fileDialog, IDOK);
}

bool CancelFileDialog(HWND fileDialog) { return PostClick(fileDialog, IDCANCEL); }

}  // namespace winkit
