// Resource ids of Brannox, shared by the C++ code and Brannox.rc.
#ifndef BRANNOX_RES_RESOURCE_H
#define BRANNOX_RES_RESOURCE_H

#define IDD_ABOUT_DIALOG        100
#define IDS_ABOUT_ITEM          101
#define IDS_HISTORY_ITEM        103
#define IDD_MAIN_DIALOG         102
#define IDI_APP_ICON            128

#define IDC_WRITE_FILE          1000
#define IDC_BACKUP_FILE         1001
#define IDC_BROWSE_WRITE_FILE   1002
#define IDC_RUN_BACKUP          1003
#define IDC_RUN_WRITE           1004
#define IDC_BROWSE_BACKUP_FILE  1005

// System menu command ids must keep the low four bits clear.
#define ID_SYS_ABOUT            0x0010
#define ID_SYS_HISTORY          0x0020

#ifndef IDC_STATIC
#define IDC_STATIC              (-1)
#endif

#endif
