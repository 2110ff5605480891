// The About box, opened from the main window's system menu.
#pragma once

#include "afx/afxwin.h"
#include "res/resource.h"

class CAboutDlg : public CDialog {
 public:
  enum { IDD = IDD_ABOUT_DIALOG };
  CAboutDlg() : CDialog(IDD) {}
  ~CAboutDlg() override;

 protected:
  BOOL OnInitDialog() override;
  void OnDpiChanged(UINT dpi, const RECT *suggested) override;
  // The icon static shows the image of the size the DPI asks for.
  void SetIconForDpi(UINT dpi);
  HICON m_icon = nullptr;

  DECLARE_MESSAGE_MAP()
};
