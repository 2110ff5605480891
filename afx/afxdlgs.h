// The common file dialog.
#pragma once

#include "afx/afxwin.h"

#include <commdlg.h>

#include <string>

class CFileDialog : public CDialog {
 public:
  // filter: "Text(*.ext)|*.ext||". flags go to the platform as given, so 0
  // asks for neither an existing file nor an overwrite question.
  explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                       CWnd *parent = nullptr);

  // IDOK with a chosen file, else IDCANCEL.
  INT_PTR DoModal() override;
  std::string GetPathName() const;

  OPENFILENAMEA m_ofn;

 private:
  BOOL m_bOpenFileDialog;
  std::string m_strDefExt;
  std::string m_strFilter;  // '|' turned into the platform's '\0'
  char m_szFileName[MAX_PATH];
};
