// The common file dialog.
#pragma once

#include "afx/afxwin.h"

#include <commdlg.h>

#include <string>

class CFileDialog : public CDialog {
 public:
  // Texts and the file name in UTF-8. filter: "Text(*.ext)|*.ext||". flags go to the platform as given, so 0
  // asks for neither an existing file nor an overwrite question.
  explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                       CWnd *parent = nullptr);

  // IDOK with a chosen file, else IDCANCEL.
  INT_PTR DoModal() override;
  // UTF-8.
  std::string GetPathName() const;

  // The settings as given (UTF-8 texts); the dialog itself runs in UTF-16.
  OPENFILENAMEA m_ofn;

 private:
  BOOL m_bOpenFileDialog;
  std::string m_strDefExt;
  std::string m_strFilter;  // '|' turned into the platform's '\0'
  std::string m_strFileName;
};
