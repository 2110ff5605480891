// A dialog built from an in-memory template, shaped like the program's own
// (shell font 9 point, a group box, a label, a read-only field, buttons), so
// the kit's control and dialog-unit helpers can be checked against a table.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winkit_sample {

struct Item {
  int id;
  const char* className;  // as GetClassName reports it
  WORD atom;              // the template's predefined class
  const char* text;
  int x, y, cx, cy;
  DWORD style;
};

extern const Item kItems[];
extern const size_t kItemCount;
const int kWidth = 301;
const int kHeight = 74;

// A modeless instance (for in-process tests); IDOK and IDCANCEL destroy it.
HWND Create(const std::string& caption);
// A modal run; IDOK and IDCANCEL end it with their id.
INT_PTR Run(const std::string& caption);

}  // namespace winkit_sample
