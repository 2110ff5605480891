// The dialog's side of the dumper lock.
#include <optional>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "save/save_commands.h"
#include "save/save_texts.h"

namespace {

void ShowWaitCursor(void *wait) { static_cast<std::optional<CWaitCursor> *>(wait)->emplace(); }

}  // namespace

DialogDumperTurn::DialogDumperTurn() {
  std::optional<CWaitCursor> wait;  // from the moment it has to wait to the end of the wait
  status_ = TakeDumperLock(&lock_, /*wait=*/true, ShowWaitCursor, &wait);
  wait.reset();
  // The other program never let go: as good as no dumper for this click.
  // A lock the system refuses (DUMPER_LOCK_FAILED) leaves the command as it
  // was before there was a lock.
  if (status_ == DUMPER_LOCK_BUSY) AfxMessageBox(kNoDumper);
}
