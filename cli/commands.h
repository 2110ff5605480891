// The commands of brannox-cli. Each tells the user its outcome on the
// console and returns a CliExit.
#pragma once

#include <string>

#include "cli/cli.h"

// file empty: save-YYYYMMDD-HHMMSS.sav in the current folder.
int BackupCommand(Console &console, std::string file, bool force, bool quiet);
int WriteCommand(Console &console, const std::string &file, bool yes, bool quiet);
int VerifyCommand(Console &console, const std::string &file, bool quiet);
int InfoCommand(Console &console);
// The kept saves, newest first.
int HistoryCommand(Console &console);
// Writes the newest kept save back, as write does; the entry is chosen once
// the dumper is ours.
int UndoCommand(Console &console, bool yes, bool quiet);
