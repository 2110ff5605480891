// The common file dialog over GetOpenFileNameA / GetSaveFileNameA.
#include "afx/afxdlgs.h"

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd *parent)
    : m_bOpenFileDialog(openFileDialog) {
  m_pParentWnd = parent;
  m_szFileName[0] = '\0';
  if (fileName) lstrcpynA(m_szFileName, fileName, MAX_PATH);
  if (defaultExt) m_strDefExt = defaultExt;
  if (filter) {
    m_strFilter = filter;
    for (char &c : m_strFilter)
      if (c == '|') c = '\0';
  }
  m_ofn = {};
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrDefExt = defaultExt ? m_strDefExt.c_str() : nullptr;
  m_ofn.lpstrFilter = filter ? m_strFilter.c_str() : nullptr;
  // The Explorer-style dialog, resizable; nothing else of our own.
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
  // No parent given: the main window owns it and stays disabled meanwhile.
  CWnd *parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
  m_ofn.hInstance = AfxGetInstanceHandle();
  BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
  return chosen ? IDOK : IDCANCEL;
}

std::string CFileDialog::GetPathName() const { return m_szFileName; }
