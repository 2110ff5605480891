// Brannox's main window and About box as their templates give them, and the
// check that a running dialog matches its template at some dialog units: for
// the tests that drive Brannox.exe and for those that run the dialog in
// their own process. Texts are code page 936, as the tests are compiled.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/winkit/winkit.h"

namespace dialog_template {

const int kNoId = 0xFFFF;

struct Item {
  int id;
  const char* className;
  const char* text;
  int x, y, cx, cy;
  DWORD style;
};

inline const Item kMainItems[] = {
    {kNoId, "Button", "电脑存档写入卡带", 7, 7, 287, 29, 0x50000007},
    {kNoId, "Button", "卡带存档备份到电脑", 7, 38, 287, 29, 0x50000007},
    {kNoId, "Static", "存档保存位置:", 12, 50, 47, 9, 0x50020000},
    {kNoId, "Static", "存档读取位置:", 12, 19, 47, 9, 0x50020000},
    {IDC_BACKUP_FILE, "Edit", "", 59, 49, 172, 12, 0x50810880},
    {IDC_BROWSE_WRITE_FILE, "Button", "...", 237, 17, 20, 12, 0x50010000},
    {IDC_RUN_BACKUP, "Button", "执行", 263, 49, 24, 12, 0x50010000},
    {IDC_RUN_WRITE, "Button", "执行", 263, 17, 24, 12, 0x50010000},
    {IDC_BROWSE_BACKUP_FILE, "Button", "...", 237, 49, 20, 12, 0x50010000},
    {IDC_WRITE_FILE, "Edit", "", 59, 17, 172, 12, 0x50810880},
};
const int kMainCx = 301, kMainCy = 74;

inline const Item kAboutItems[] = {
    {kNoId, "Static", nullptr, 14, 14, 21, 20, 0x50000003},  // the icon
    {kNoId, "Static", "Brannox，1.0 版", 42, 14, 114, 8, 0x50020080},
    {kNoId, "Static", nullptr, 42, 26, 114, 8, 0x50020000},  // wording of our own
    {IDOK, "Button", "确定", 113, 41, 50, 14, 0x50030001},
};
const int kAboutCx = 170, kAboutCy = 62;

// The template's font, at the screen's DPI or at dpi.
inline winkit::BaseUnits ShellDlgUnits(int dpi = 0) { return winkit::BaseUnitsForFont("MS Shell Dlg", 9, dpi); }

// Template order, classes, texts, styles and positions of a running dialog,
// at those dialog units.
template <size_t N>
void ExpectControls(HWND dlg, const Item (&items)[N], winkit::BaseUnits units) {
  std::vector<winkit::ControlInfo> controls = winkit::ListControls(dlg);
  ASSERT_EQ(controls.size(), N);
  for (size_t i = 0; i < N; ++i) {
    const Item& want = items[i];
    const winkit::ControlInfo& got = controls[i];
    SCOPED_TRACE("control " + std::to_string(i));
    if (want.id == kNoId) {
      // A label without an id: -1 as an extended template stores it, or
      // 0xFFFF from a classic one.
      EXPECT_TRUE(got.id == -1 || got.id == 0xFFFF) << got.id;
    } else {
      EXPECT_EQ(got.id, want.id);
    }
    EXPECT_EQ(got.className, want.className);
    if (want.text) {
      EXPECT_EQ(got.text, want.text);
    }
    // The dialog manager turns an edit's WS_BORDER into a sunken client edge.
    bool edit = got.className == "Edit" && (want.style & WS_BORDER);
    EXPECT_EQ(got.style, edit ? want.style & ~WS_BORDER : want.style);
    EXPECT_EQ(got.exStyle & WS_EX_CLIENTEDGE, edit ? DWORD(WS_EX_CLIENTEDGE) : 0u);
    RECT r = winkit::DluToPixels(units, want.x, want.y, want.cx, want.cy);
    EXPECT_EQ(got.rect.left, r.left);
    EXPECT_EQ(got.rect.top, r.top);
    // A static icon takes the size of its icon; everything else keeps its own.
    if ((want.style & SS_TYPEMASK) != SS_ICON || want.className != std::string("Static")) {
      EXPECT_EQ(got.rect.right, r.right);
      EXPECT_EQ(got.rect.bottom, r.bottom);
    }
  }
}

inline void ExpectClientSize(HWND dlg, int cx, int cy, winkit::BaseUnits units) {
  RECT client;
  GetClientRect(dlg, &client);
  RECT want = winkit::DluToPixels(units, 0, 0, cx, cy);
  EXPECT_EQ(client.right, want.right);
  EXPECT_EQ(client.bottom, want.bottom);
}

}  // namespace dialog_template
