// The main window: one row to write a .sav file into the cartridge, one row
// to back the cartridge up into a .sav file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "afx/afxwin.h"
#include "res/resource.h"

class CBrannoxDlg : public CDialog {
 public:
  enum { IDD = IDD_MAIN_DIALOG };
  explicit CBrannoxDlg(CWnd *parent = nullptr);
  ~CBrannoxDlg() override;
  // What the program was started with: one file goes into the write field
  // as the window opens; more than one, or a folder, is refused.
  void SetStartPaths(std::vector<std::string> paths) { m_startPaths = std::move(paths); }

 protected:
  void DoDataExchange(CDataExchange *pDX) override;
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnBrowseWriteFile();
  afx_msg void OnBrowseBackupFile();
  afx_msg void OnRunWrite();
  afx_msg void OnRunBackup();
  // While a command runs, a close (X, Alt+F4, Esc, another program's
  // WM_CLOSE) waits for it, unless it is still waiting for the dumper, and
  // Enter waits for it.
  void OnOK() override;
  void OnCancel() override;
  afx_msg LRESULT OnQueryEndSession(WPARAM, LPARAM);
  afx_msg LRESULT OnEndSession(WPARAM, LPARAM);
  afx_msg LRESULT OnSetCursor(WPARAM, LPARAM);
  // A file dropped on a row goes into its field, elsewhere into the write
  // field; the path given at start goes into the write field.
  afx_msg void OnDropFiles(HDROP drop);
  afx_msg LRESULT OnRefuseStartPaths(WPARAM, LPARAM);
  void OnDpiChanged(UINT dpi, const RECT *suggested) override;
  // The window's icons from the images of the sizes its DPI asks for.
  void SetIconsForDpi(UINT dpi);
  // Fills field with the one file of paths; else says why not.
  bool TakePath(const std::vector<std::string> &paths, CEdit &field);
  CEdit &FieldAt(POINT point);

  // Runs a command on the file in its row's field with the buttons that
  // start one disabled and the focus in the field meanwhile, then puts the
  // focus back, or closes the window when a close came meanwhile.
  void RunCommand(void (*command)(CWnd *, const char *), CEdit &field);
  void EnableCommands(BOOL enable);
  std::vector<std::string> m_startPaths;
  bool m_closeWhenDone = false;
  UINT m_taskbarButtonCreated = 0;  // the shell's message: the taskbar button is there

  HICON m_appIcon;                 // the large icon, also drawn while minimised
  HICON m_ownIcons[2] = {};        // loaded for the DPI: large, small
  CEdit m_writeFileEdit;   // IDC_WRITE_FILE: the .sav file to write into the cartridge
  CEdit m_backupFileEdit;  // IDC_BACKUP_FILE: where the backup goes

  DECLARE_MESSAGE_MAP()
};
