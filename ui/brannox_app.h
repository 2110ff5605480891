// The application object: runs the main window modally, then the program ends.
#pragma once

#include "afx/afxwinappex.h"

class CBrannoxApp : public CWinAppEx {
 public:
  CBrannoxApp() = default;
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CBrannoxApp theApp;
