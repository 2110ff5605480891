#include "ui/about_dlg.h"

// Nothing of its own: OK, Esc and the close box end it.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()
