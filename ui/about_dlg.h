// The About box, opened from the main window's system menu.
#pragma once

#include "afx/afxwin.h"
#include "res/resource.h"

class CAboutDlg : public CDialog {
 public:
  enum { IDD = IDD_ABOUT_DIALOG };
  CAboutDlg() : CDialog(IDD) {}

  DECLARE_MESSAGE_MAP()
};
