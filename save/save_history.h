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
// The index is only ever appended to, so its lines are in the order the saves
// were kept; that order, not the clock's, says which entry is the newest.
//
// Every path here (the folder, entries, HistoryEntry's) is UTF-8 on every
// platform; on Windows the history converts at each system call.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "save/save.h"
#include "save/save_file.h"

// The history folder, made (with the folders above it) when create is set
// and it is missing. A problem names the folder in *folder when it is known.
SaveFileResult FindHistoryFolder(std::string *folder, bool create);

// FindHistoryFolder(create) and a probe file made and deleted in the folder:
// a folder that cannot take an entry shows before the dumper is asked for
// anything. A problem names the folder in *folder when it is known.
SaveFileResult PrepareHistoryFolder(std::string *folder);

// Stores image as a new entry, safely (temporary file, flush, rename; never
// over an existing name), and records writtenFrom as what goes over it.
// writtenFrom is the front end's own path (the ANSI code page on Windows);
// the record holds it absolute, in UTF-8. writtenFromUtf8: it is one of
// the history's own paths (undo), recorded as it is.
// *entry: the entry's path, or on failure the path that failed.
SaveFileResult StoreHistoryEntry(const SaveImage image, const char *writtenFrom, time_t when,
                                 std::string *entry, bool writtenFromUtf8 = false);

struct HistoryEntry {
  std::string path;         // the kept .sav
  std::string when;         // "YYYY-MM-DD HH:MM:SS", from the name
  long long size;           // bytes, as the folder lists it
  std::string writtenOver;  // what was written over it, "" when not recorded
};

// The entries, newest first: those in history.txt latest record first, then
// any without a record (kept by older versions, or their record failed) by
// name. A missing folder is no problem and lists nothing; a file in its
// place, a folder or index that cannot be read is, with the system's error.
SaveFileResult ListHistory(const std::string &folder, std::vector<HistoryEntry> *entries);
// The same, empty on any problem.
std::vector<HistoryEntry> ListHistory(const std::string &folder);

// ---- per platform (posix/, win32/) ---------------------------------------------

// The folder the platform names for per-user data, with Brannox's history
// folder below it; false when it names none, or only a relative path.
bool HistoryFolderPath(std::string *folder);
// Makes folder and every missing folder above it.
SaveFileResult MakeFolders(const std::string &folder);
// The names of the plain files in folder; none, and no problem, when the
// folder is missing.
SaveFileResult FolderFileNames(const std::string &folder, std::vector<std::string> *names);
// Makes a file of a name no one else uses in folder and deletes it again.
SaveFileResult ProbeFolder(const std::string &folder);
// The front end's path as an absolute UTF-8 path, for the record (path
// itself, converted, when that fails).
std::string AbsolutePath(const char *path);
// The size of the file at path, -1 when it cannot be asked.
long long FileSize(const std::string &path);
// The whole file at path into *text; SAVE_FILE_NOT_FOUND when it is missing.
SaveFileResult ReadWholeFile(const std::string &path, std::string *text);
// Appends line (which ends in '\n') to the file at path, made when missing,
// as one piece that starts a line of its own: a newline goes first when the
// file ends in a line cut short, and a write that falls short is cut back
// off, so that no record runs into the next.
SaveFileResult AppendLine(const std::string &path, const std::string &line);
// The separator between a folder and a name.
extern const char kPathSeparator[];

// ---- shared by the history's own files ------------------------------------------

extern const char kHistoryIndexName[];  // "history.txt"
extern const char kHistoryEntryEnd[];   // "-before-write", after the time stamp
enum { HISTORY_STAMP_LENGTH = 15 };     // "YYYYMMDD-HHMMSS"
// folder, the separator, name.
std::string HistoryPath(const std::string &folder, const std::string &name);
