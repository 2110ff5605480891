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
// per record, says what became of each entry; its fields are separated by
// tabs, and later fields only ever come after the ones an older Brannox
// reads (the name and the file), so that it still lists them:
//
//   <name>\t<file>                       a write of <file> over the entry started
//   <name>\t<file>\twrite                the same, <file> being an entry of the
//                                       folder (a kept save written back by hand)
//   <name>\t<file>\tnot written          kept, but the write of <file> never started
//   <name>\t<file>\tundo\t<undone>       undo kept it, then began writing the
//                                       entry <undone> (its path is <file>) back
//   <name>\t<file>\tundo\t<undone>\tdone that write-back read back equal
//   test byte\t<time>\t<address>\t<own>\t<left>[\tin doubt]
//                                       the storage test could not put the
//                                       save's own byte back: it reads <left>
//                                       (in doubt: the dumper went away, and
//                                       it may read <left>); no entry has
//                                       that name, so older versions read past
//
// An older Brannox wrote an undo's line as <name>\t<file> with no mark, the
// file being the entry written back: a line whose file is an entry of the
// folder is an undo, never a write (and is not known to have read back);
// this version marks a write of such a file as one.
//
// The index is only ever appended to, so its lines are in the order the saves
// were kept; that order, not the clock's, says which entry is the newest. A
// name recorded twice takes its last line.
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
// over an existing name), with no record yet: that comes once it is known
// what goes over it (RecordHistoryEntry). *entry: the entry's path, or on
// failure the path that failed.
SaveFileResult KeepHistoryEntry(const SaveImage image, time_t when, std::string *entry);

// What became of a kept save, as its record says.
enum HistoryKind {
  HISTORY_UNRECORDED,   // no record: its record failed, or the program ended first
  HISTORY_WRITE,        // a write of writtenOver over it started (all records of older versions)
  HISTORY_NOT_WRITTEN,  // kept, but the write of writtenOver never started
  HISTORY_UNDO,         // undo kept it before it wrote the entry `undoes` back
};

// Appends the record of entry (a path KeepHistoryEntry gave). writtenFrom is
// the front end's own path (UTF-8, maybe relative); the record holds it
// absolute. writtenFromUtf8: it is one of the history's own
// paths (undo), recorded as it is. HISTORY_UNDO: undoes is the entry written
// back, done that it read back equal.
SaveFileResult RecordHistoryEntry(const std::string &entry, const char *writtenFrom, bool writtenFromUtf8,
                                  HistoryKind kind, const std::string &undoes = "", bool done = false);

// KeepHistoryEntry, then the record of a write of writtenFrom over it (a
// record that fails leaves the entry, unrecorded).
SaveFileResult StoreHistoryEntry(const SaveImage image, const char *writtenFrom, time_t when,
                                 std::string *entry, bool writtenFromUtf8 = false);

struct HistoryEntry {
  std::string path;         // the kept .sav
  std::string when;         // "YYYY-MM-DD HH:MM:SS", from the name
  long long size;           // bytes, as the folder lists it
  std::string writtenOver;  // what was (or was to be) written over it, "" when not recorded
  HistoryKind kind = HISTORY_UNRECORDED;
  std::string undoes;       // HISTORY_UNDO: the path of the entry it wrote back
  bool undone = false;      // an undo wrote it back, and that read back equal
};

// The entries, newest first: those in history.txt latest record first, then
// any without a record (kept by older versions, or their record failed) by
// name. A missing folder is no problem and lists nothing; a file in its
// place, a folder or index that cannot be read is, with the system's error.
SaveFileResult ListHistory(const std::string &folder, std::vector<HistoryEntry> *entries);
// The same, empty on any problem.
std::vector<HistoryEntry> ListHistory(const std::string &folder);

// A byte of the save the storage test could not put back.
struct TestByteEvent {
  std::string when;  // "YYYY-MM-DD HH:MM:SS", local time
  int address;       // the cartridge address
  int own, left;     // the save's own value, and what it read after the last try
  bool inDoubt;      // the dumper went away: the byte may read left
};

// Appends a TestByteEvent's record to the index, making the folder when
// missing: the save's own value is then never lost.
SaveFileResult RecordTestByteEvent(time_t when, int address, unsigned char own, unsigned char left,
                                   bool inDoubt);
// The index's TestByteEvents, newest first; the same problems as ListHistory.
SaveFileResult ListTestByteEvents(const std::string &folder, std::vector<TestByteEvent> *events);
// The entry undo takes next: the newest a write went over that no undo
// has written back yet; undo's own entries, those never written over and
// those without a record are never taken. -1 when there is none.
int NextToUndo(const std::vector<HistoryEntry> &entries);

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
extern const char kTestByteMark[];      // "test byte", a TestByteEvent's first field
enum { HISTORY_STAMP_LENGTH = 15 };     // "YYYYMMDD-HHMMSS"
// folder, the separator, name.
std::string HistoryPath(const std::string &folder, const std::string &name);
// An entry name's sequence: 1 for the plain name, N for "_N"; 0 when name is
// not an entry's.
int HistoryEntrySequence(const std::string &name);
// Whether path is an entry of folder: separators and ASCII case aside, as
// Windows compares names.
bool IsHistoryEntryOf(const std::string &folder, const std::string &path);
