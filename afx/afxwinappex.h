// The extended application class: nothing beyond CWinApp in this program.
#pragma once

#include "afx/afxwin.h"

class CWinAppEx : public CWinApp {
 public:
  explicit CWinAppEx(BOOL resourceSmartUpdate = FALSE) { (void)resourceSmartUpdate; }
};
