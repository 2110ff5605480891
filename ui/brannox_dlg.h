// The main window: one row to write a .sav file into the cartridge, one row
// to back the cartridge up into a .sav file.
#pragma once

#include "afx/afxwin.h"
#include "res/resource.h"

class CBrannoxDlg : public CDialog {
 public:
  enum { IDD = IDD_MAIN_DIALOG };
  explicit CBrannoxDlg(CWnd *parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;

  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnBrowseWriteFile();
  afx_msg void OnBrowseBackupFile();
  afx_msg void OnRunWrite();
  afx_msg void OnRunBackup();

  HICON m_appIcon;
  CEdit m_writeFileEdit;   // IDC_WRITE_FILE: the .sav file to write into the cartridge
  CEdit m_backupFileEdit;  // IDC_BACKUP_FILE: where the backup goes

  DECLARE_MESSAGE_MAP()
};
