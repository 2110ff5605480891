// The kept saves: before every write into the cartridge, the cartridge's own
// save goes into the history folder, one .sav per write, so that a write of
// the wrong file can be undone. Shared by every front end; where the folder
// is and how it is listed is per platform (posix/, win32/).
//
//   Windows: %LOCALAPPDATA%\Brannox\history
//   Linux:   ${XDG_DATA_HOME:-~/.local/share}/brannox/history
//
// Entries are named by the local time of the write,
// YYYYMMDD-HHMMSS-before-write.sav, with _2, _3 ... before ".sav" when the
// name is taken; nothing is ever overwritten or pruned. history.txt, one line
// per entry ("<entry name>\t<file written over it>"), records what replaced it.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "save/save.h"
#include "save/save_file.h"

// The history folder, made (with the folders above it) when create is set
// and it is missing. A problem names the folder in *folder when it is known.
SaveFileResult FindHistoryFolder(std::string *folder, bool create);

// Stores image as a new entry, safely (temporary file, flush, rename; never
// over an existing name), and records writtenFrom as what goes over it.
// *entry: the entry's path, or on failure the path that failed.
SaveFileResult StoreHistoryEntry(const SaveImage image, const char *writtenFrom, time_t when,
                                 std::string *entry);

struct HistoryEntry {
  std::string path;         // the kept .sav
  std::string when;         // "YYYY-MM-DD HH:MM:SS", from the name
  long long size;           // bytes, as the folder lists it
  std::string writtenOver;  // what was written over it, "" when not recorded
};

// The entries, newest first; empty when the folder is missing or holds none.
std::vector<HistoryEntry> ListHistory(const std::string &folder);

// ---- per platform (posix/, win32/) ---------------------------------------------

// The folder the platform's environment names for per-user data, with
// Brannox's history folder below it; false when the environment names none.
bool HistoryFolderPath(std::string *folder);
// Makes folder and every missing folder above it.
SaveFileResult MakeFolders(const std::string &folder);
// The names of the plain files in folder.
std::vector<std::string> FolderFileNames(const std::string &folder);
// path as an absolute path, for the record (path itself when that fails).
std::string AbsolutePath(const char *path);
// The size of the file at path, -1 when it cannot be asked.
long long FileSize(const std::string &path);
// The separator between a folder and a name.
extern const char kPathSeparator[];

// ---- shared by the history's own files ------------------------------------------

extern const char kHistoryIndexName[];  // "history.txt"
extern const char kHistoryEntryEnd[];   // "-before-write", after the time stamp
enum { HISTORY_STAMP_LENGTH = 15 };     // "YYYYMMDD-HHMMSS"
// folder, the separator, name.
std::string HistoryPath(const std::string &folder, const std::string &name);
