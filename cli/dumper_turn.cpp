// brannox-cli's side of the dumper lock: what the user reads while another
// Brannox program has the dumper.
#include "cli/commands.h"
#include "cli/messages.h"

namespace {

void SayWaiting(void *console) { SayErr(*static_cast<Console *>(console), kDumperBusy); }

}  // namespace

DumperTurn::DumperTurn(Console &console)
    : status_(TakeDumperLock(&lock_, !console.noWait, SayWaiting, &console)) {
  if (status_ == DUMPER_LOCK_BUSY) {
    if (console.noWait)
      SayErr(console, kDumperBusyNoWait);
    else
      SayErr(console, kDumperStillBusy, (DumperLockWaitMs() + 999) / 1000);
  } else if (status_ == DUMPER_LOCK_FAILED) {
    // Rather the old behaviour than no backup at all: the lock's file or
    // mutex is refused only on a system set up very unusually.
    SayErr(console, kDumperLockFailed, DumperLockName(), lock_.error());
  }
}
