#include "ui/brannox_dlg.h"

#include "afx/afxdlgs.h"
#include "ui/save_commands.h"
#include "ui/about_dlg.h"
#include "ui/dialog_text.h"
#include "ui/taskbar.h"

// System menu commands must leave the low four bits to the system.
static_assert((ID_SYS_ABOUT & 0xFFF0) == ID_SYS_ABOUT, "system menu id");
static_assert((ID_SYS_HISTORY & 0xFFF0) == ID_SYS_HISTORY, "system menu id");

// What a drop or the start's arguments may not put into a field.
static const char kOneFileOnly[] = "一次只能放入一个存档文件，这次没有放入任何文件。";
static const char kOneFileOnlyEn[] = "Drop one save file at a time: nothing was taken.";
static const char kFolderNotFile[] = "放入的是文件夹，不是存档文件，没有放入。";
static const char kFolderNotFileEn[] = "That is a folder, not a save file: nothing was taken.";

// Posted by OnInitDialog when the start's arguments cannot be taken: the
// box comes once the window shows. wParam: TRUE several paths, FALSE a folder.
static const UINT kRefuseStartPaths = WM_APP + 1;

// The one line that says why nothing was taken.
static void SayNotTaken(bool several) {
  AfxMessageBox(several ? Say(kOneFileOnly, kOneFileOnlyEn).c_str() : Say(kFolderNotFile, kFolderNotFileEn).c_str(),
                MB_ICONEXCLAMATION);
}

static std::string SaveFileFilter() { return Say("游戏卡存档文件(*.sav)|*.sav||", "Cartridge save files (*.sav)|*.sav||"); }

CBrannoxDlg::CBrannoxDlg(CWnd *parent) : CDialog(IDD, parent) {
  m_appIcon = AfxGetApp()->LoadIcon(IDI_APP_ICON);
}

CBrannoxDlg::~CBrannoxDlg() {
  for (HICON icon : m_ownIcons)
    if (icon) ::DestroyIcon(icon);
}

void CBrannoxDlg::DoDataExchange(CDataExchange *pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_WRITE_FILE, m_writeFileEdit);
  DDX_Control(pDX, IDC_BACKUP_FILE, m_backupFileEdit);
}

BEGIN_MESSAGE_MAP(CBrannoxDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_MESSAGE(WM_QUERYENDSESSION, &CBrannoxDlg::OnQueryEndSession)
  ON_MESSAGE(WM_ENDSESSION, &CBrannoxDlg::OnEndSession)
  ON_MESSAGE(WM_SETCURSOR, &CBrannoxDlg::OnSetCursor)
  ON_WM_DROPFILES()
  ON_MESSAGE(kRefuseStartPaths, &CBrannoxDlg::OnRefuseStartPaths)
  ON_BN_CLICKED(IDC_BROWSE_WRITE_FILE, &CBrannoxDlg::OnBrowseWriteFile)
  ON_BN_CLICKED(IDC_BROWSE_BACKUP_FILE, &CBrannoxDlg::OnBrowseBackupFile)
  ON_BN_CLICKED(IDC_RUN_WRITE, &CBrannoxDlg::OnRunWrite)
  ON_BN_CLICKED(IDC_RUN_BACKUP, &CBrannoxDlg::OnRunBackup)
END_MESSAGE_MAP()

BOOL CBrannoxDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  HMENU sysMenu = GetSystemMenu(FALSE);
  if (sysMenu) {
    std::string aboutItem = AfxLoadString(IDS_ABOUT_ITEM), historyItem = AfxLoadString(IDS_HISTORY_ITEM);
    if (!aboutItem.empty()) {
      ::AppendMenuW(sysMenu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(sysMenu, MF_STRING, ID_SYS_ABOUT, AfxWiden(aboutItem.c_str()).data());
    }
    if (!historyItem.empty()) ::AppendMenuW(sysMenu, MF_STRING, ID_SYS_HISTORY, AfxWiden(historyItem.c_str()).data());
  }

  SetIconsForDpi(GetDpi());
  m_taskbarButtonCreated = ::RegisterWindowMessageW(L"TaskbarButtonCreated");

  DragAcceptFiles();
  if (!m_startPaths.empty() && !TakePath(m_startPaths, m_writeFileEdit))
    ::PostMessageW(m_hWnd, kRefuseStartPaths, m_startPaths.size() > 1, 0);
  return TRUE;
}

void CBrannoxDlg::SetIconsForDpi(UINT dpi) {
  HICON big = AfxLoadIconForDpi(IDI_APP_ICON, SM_CXICON, SM_CYICON, dpi);
  HICON small = AfxLoadIconForDpi(IDI_APP_ICON, SM_CXSMICON, SM_CYSMICON, dpi);
  SetIcon(big ? big : m_appIcon, TRUE);
  SetIcon(small ? small : m_appIcon, FALSE);
  if (big) m_appIcon = big;
  for (HICON icon : m_ownIcons)
    if (icon) ::DestroyIcon(icon);
  m_ownIcons[0] = big;
  m_ownIcons[1] = small;
}

void CBrannoxDlg::OnDpiChanged(UINT dpi, const RECT *suggested) {
  CDialog::OnDpiChanged(dpi, suggested);
  SetIconsForDpi(dpi);
}

// A message whose number the system gives at run time has no row in the map.
LRESULT CBrannoxDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != 0 && message == m_taskbarButtonCreated) {
    PrepareTaskbar();
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CBrannoxDlg::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == ID_SYS_ABOUT) {
    CAboutDlg about;
    about.DoModal();
  } else if ((id & 0xFFF0) == ID_SYS_HISTORY) {
    OpenHistoryFolder(this);
  } else {
    CDialog::OnSysCommand(id, lParam);
  }
}

// Minimised, the dialog has no frame to draw into: paint the icon centred.
void CBrannoxDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  int iconWidth = AfxGetMetricForDpi(SM_CXICON, GetDpi());
  int iconHeight = AfxGetMetricForDpi(SM_CYICON, GetDpi());
  RECT client;
  GetClientRect(&client);
  int x = (client.right - client.left - iconWidth + 1) / 2;
  int y = (client.bottom - client.top - iconHeight + 1) / 2;
  dc.DrawIcon(x, y, m_appIcon);
}

// The cursor shown while the minimised window is dragged.
HCURSOR CBrannoxDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_appIcon); }

void CBrannoxDlg::OnBrowseWriteFile() {
  CFileDialog dialog(TRUE, "*.sav", nullptr, 0, SaveFileFilter().c_str());
  if (dialog.DoModal() == IDOK) m_writeFileEdit.SetWindowText(dialog.GetPathName().c_str());
}

void CBrannoxDlg::OnBrowseBackupFile() {
  CFileDialog dialog(FALSE, "*.sav", nullptr, 0, SaveFileFilter().c_str());
  if (dialog.DoModal() == IDOK) m_backupFileEdit.SetWindowText(dialog.GetPathName().c_str());
}

void CBrannoxDlg::OnRunWrite() { RunCommand(WriteSave, m_writeFileEdit); }

void CBrannoxDlg::OnRunBackup() { RunCommand(BackupSave, m_backupFileEdit); }

void CBrannoxDlg::EnableCommands(BOOL enable) {
  for (int id : {IDC_BROWSE_WRITE_FILE, IDC_BROWSE_BACKUP_FILE, IDC_RUN_WRITE, IDC_RUN_BACKUP})
    ::EnableWindow(GetDlgItem(id), enable);
}

void CBrannoxDlg::RunCommand(void (*command)(CWnd *, const char *), CEdit &field) {
  // Its own buttons and focus again on every way out, a file error's
  // exception too.
  struct Buttons {
    CBrannoxDlg *dialog;
    HWND focus;
    ~Buttons() {
      dialog->EnableCommands(TRUE);
      if (dialog->m_closeWhenDone)
        ::PostMessageW(dialog->m_hWnd, WM_CLOSE, 0, 0);
      else if (focus != nullptr)
        dialog->GotoDlgCtrl(focus);
    }
  } buttons = {this, ::GetFocus()};
  // A disabled window passes the focus to none at all, and with no focus Esc
  // and Tab do nothing: the command's own field, which stays enabled, takes
  // it first.
  if (buttons.focus != nullptr) GotoDlgCtrl(field.m_hWnd);
  EnableCommands(FALSE);
  command(this, field.GetWindowText().c_str());
}

void CBrannoxDlg::OnOK() {
  if (!CommandRunning()) CDialog::OnOK();
}

void CBrannoxDlg::OnCancel() {
  if (CommandRunning()) {
    m_closeWhenDone = true;
    StopWaitingForDumper();  // nothing sent yet: nothing to wait for
  } else {
    CDialog::OnCancel();
  }
}

LRESULT CBrannoxDlg::OnQueryEndSession(WPARAM, LPARAM) { return AgreeToEndSession() ? TRUE : FALSE; }

LRESULT CBrannoxDlg::OnEndSession(WPARAM ending, LPARAM flags) {
  EndSession(ending != FALSE);
  // Restart Manager: an installer needs a file this program holds, and the
  // session goes on without it. The change that ran is over now; whatever
  // else runs ends as a close, and WM_QUIT ends every loop, a box's too.
  if (ending && (flags & ENDSESSION_CLOSEAPP)) {
    m_closeWhenDone = true;
    StopWaitingForDumper();
    ::PostQuitMessage(0);
  }
  return 0;
}

// The window's own messages go on during a command: over its client area
// the wait cursor stays.
LRESULT CBrannoxDlg::OnSetCursor(WPARAM, LPARAM lParam) {
  if (CommandRunning() && LOWORD(lParam) == HTCLIENT) {
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    return TRUE;
  }
  return Default();
}

// The rows' field, "..." and run button, by field.
static const int kRows[2][3] = {{IDC_WRITE_FILE, IDC_BROWSE_WRITE_FILE, IDC_RUN_WRITE},
                                {IDC_BACKUP_FILE, IDC_BROWSE_BACKUP_FILE, IDC_RUN_BACKUP}};

CEdit &CBrannoxDlg::FieldAt(POINT point) {
  for (const auto &row : kRows) {
    for (int id : row) {
      RECT r;
      ::GetWindowRect(GetDlgItem(id), &r);
      ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&r), 2);
      if (::PtInRect(&r, point)) return row[0] == IDC_WRITE_FILE ? m_writeFileEdit : m_backupFileEdit;
    }
  }
  // Elsewhere: a file that exists is one to write.
  return m_writeFileEdit;
}

static std::string FullPath(const std::string &path) {
  AfxWide given = AfxWiden(path.c_str());
  DWORD n = ::GetFullPathNameW(given.data(), 0, nullptr, nullptr);
  AfxWide full(n > 0 ? n : 1, L'\0');
  DWORD length = n > 0 ? ::GetFullPathNameW(given.data(), n, full.data(), nullptr) : 0;
  return length > 0 && length < n ? AfxNarrow(full.data(), static_cast<int>(length)) : path;
}

static bool IsFolder(const std::string &path) {
  DWORD attributes = ::GetFileAttributesW(AfxWiden(path.c_str()).data());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CBrannoxDlg::TakePath(const std::vector<std::string> &paths, CEdit &field) {
  if (paths.size() != 1 || IsFolder(paths[0])) return false;
  // Relative to the folder the program started in, which the file dialogs
  // may change later: kept whole.
  field.SetWindowText(FullPath(paths[0]).c_str());
  return true;
}

void CBrannoxDlg::OnDropFiles(HDROP drop) {
  POINT point;
  std::vector<std::string> paths = AfxDroppedFiles(drop, &point);
  // Like a click on a disabled button: a running command's field stays.
  if (CommandRunning() || paths.empty()) return;
  if (!TakePath(paths, FieldAt(point))) SayNotTaken(paths.size() > 1);
}

LRESULT CBrannoxDlg::OnRefuseStartPaths(WPARAM several, LPARAM) {
  SayNotTaken(several != FALSE);
  return 0;
}
