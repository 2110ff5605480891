// The commands of brannox-cli. Each tells the user its outcome on the
// console and returns a CliExit.
#pragma once

#include <string>

#include "cli/cli.h"
#include "save/dumper_lock.h"

// The dumper for one command, from its first request to its last: taken at
// the top of every command that sends the dumper requests, let go when the
// command returns. Says on the console when it waits for another program,
// and why it gave up (then the command returns EXIT_LINK).
class DumperTurn {
 public:
  explicit DumperTurn(Console &console);
  bool ok() const { return status_ != DUMPER_LOCK_BUSY; }

 private:
  DumperLock lock_;
  DumperLockStatus status_;
};

// file empty: save-YYYYMMDD-HHMMSS.sav in the current folder.
int BackupCommand(Console &console, std::string file, bool force, bool quiet);
int WriteCommand(Console &console, const std::string &file, bool yes, bool quiet);
int VerifyCommand(Console &console, const std::string &file, bool quiet);
int InfoCommand(Console &console);
// The kept saves, newest first.
int HistoryCommand(Console &console);
// Writes the newest kept save back, as write does.
int UndoCommand(Console &console, bool yes, bool quiet);
