// The two commands behind the "执行" buttons. Each runs to its end inside the
// click and tells the user the outcome in a message box; a file error leaves
// as a CFileException for the framework's dispatch to report.
#pragma once

#include "save/dumper_lock.h"

class CWnd;

// The dumper for one command, taken at the top of each (save/dumper_lock.h):
// at once when it is free; otherwise with the wait cursor up to 60 s while
// another Brannox program finishes. When that program keeps it, the user
// reads "设备连接错误，请检查DUMP器" and the command ends without a request.
class DialogDumperTurn {
 public:
  DialogDumperTurn();
  bool ok() const { return status_ != DUMPER_LOCK_BUSY; }

 private:
  DumperLock lock_;
  DumperLockStatus status_;
};

// Writes the .sav file at path into the cartridge's save memory.
void WriteSave(CWnd *owner, const char *path);

// Backs the cartridge's save memory up into the .sav file at path.
void BackupSave(CWnd *owner, const char *path);
