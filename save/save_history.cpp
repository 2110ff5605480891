// The kept saves: naming, storing and recording the entries, and getting
// the folder ready for them. The platform files say where the folder is;
// history_list.cpp lists it.
#include "save/save_history.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char kHistoryIndexName[] = "history.txt";
const char kHistoryEntryEnd[] = "-before-write";

std::string HistoryPath(const std::string &folder, const std::string &name) {
  return folder + kPathSeparator + name;
}

namespace {

// HistoryEntrySequence accepts at most four digits after the underscore, so a higher limit here
// would store entries that it does not recognise.
enum { MAX_SAME_SECOND = 9999 };

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }

// Tabs and line ends would break the index's lines.
std::string OneLine(std::string text) {
  // Working byte by byte cannot split a UTF-8 character, as the bytes of a multi-byte one are all
  // 0x80 or above.
  for (char &c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = '?';
  return text;
}

// Indexed by HistoryKind, so the order must follow that enum.
const char *const kKindMarks[] = {"", "write", "not written", "undo"};

// "0x" and digits upper-case hex digits, without printf, which the dialog
// does not otherwise carry.
std::string Hex(unsigned value, int digits) {
  std::string text = "0x";
  // Takes the highest digit first: with digits 4 the shifts are 12, 8, 4 and 0, so 40960 becomes
  // 0xA000. Bits above the asked digits are dropped.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(value >> shift) & 0xF];
  return text;
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of(std::string(kPathSeparator) + "/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int HistoryEntrySequence(const std::string &name) {
  // The 4 is for ".sav": a plain name has 15 + 13 + 4 = 32 characters. Shorter names must leave
  // here, because the loop below indexes the stamp unchecked.
  if (name.size() < HISTORY_STAMP_LENGTH + strlen(kHistoryEntryEnd) + 4) return 0;
  for (int i = 0; i < HISTORY_STAMP_LENGTH; ++i)
    if (i == 8 ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return 0;
  if (name.compare(HISTORY_STAMP_LENGTH, strlen(kHistoryEntryEnd), kHistoryEntryEnd) != 0) return 0;
  std::string rest = name.substr(HISTORY_STAMP_LENGTH + strlen(kHistoryEntryEnd));
  if (rest == ".sav") return 1;
  // The shortest numbered ending is "_2.sav", six characters.
  if (rest.size() < 6 || rest[0] != '_' || rest.compare(rest.size() - 4, 4, ".sav") != 0) return 0;
  // For "_12.sav" the size is 7, so two characters from position 1 give "12".
  std::string digits = rest.substr(1, rest.size() - 5);
  if (digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int n = atoi(digits.c_str());
  // "_0" and "_1" are refused, since the first entry of a second carries no number.
  return n >= 2 ? n : 0;
}

bool IsHistoryEntryOf(const std::string &folder, const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  // The last separator must sit right where folder ends, so folder has to come without a trailing
  // one, and files in deeper folders do not match.
  if (slash == std::string::npos || slash != folder.size() || !HistoryEntrySequence(path.substr(slash + 1))) return false;
  for (size_t i = 0; i < slash; ++i) {
    // The cast matters: tolower is undefined for the negative values that UTF-8 bytes can have as
    // plain char.
    char a = path[i] == '\\' ? '/' : (char)tolower((unsigned char)path[i]);
    char b = folder[i] == '\\' ? '/' : (char)tolower((unsigned char)folder[i]);
    if (a != b) return false;
  }
  return true;
}

SaveFileResult FindHistoryFolder(std::string *folder, bool create) {
  if (!HistoryFolderPath(folder)) return {SAVE_FILE_BAD_PATH, SAVE_FILE_NO_OS_ERROR, false};
  return create ? MakeFolders(*folder) : Ok();
}

SaveFileResult PrepareHistoryFolder(std::string *folder) {
  SaveFileResult found = FindHistoryFolder(folder, /*create=*/true);
  return found.ok() ? ProbeFolder(*folder) : found;
}

SaveFileResult KeepHistoryEntry(const SaveImage image, time_t when, std::string *entry) {
  std::string folder;
  SaveFileResult found = FindHistoryFolder(&folder, /*create=*/true);
  if (!found.ok()) {
    *entry = folder;
    return found;
  }
  char stamp[32];
  // Gives 8 + 1 + 6 = 15 characters, which must stay equal to HISTORY_STAMP_LENGTH for the name to
  // be read back.
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&when));
  for (int n = 1; n <= MAX_SAME_SECOND; ++n) {
    // The first try has the plain name, the second ends in "_2.sav".
    std::string name = std::string(stamp) + kHistoryEntryEnd + (n == 1 ? "" : "_" + std::to_string(n)) + ".sav";
    *entry = HistoryPath(folder, name);
    SaveFileResult stored = ReplaceSaveFile(entry->c_str(), image, /*replaceExisting=*/false);
    if (stored.problem == SAVE_FILE_EXISTS) continue;  // an earlier write in the same second
    return stored;
  }
  // Every name for this second is taken; *entry still holds the last one tried.
  return {SAVE_FILE_EXISTS, SAVE_FILE_NO_OS_ERROR, false};
}

SaveFileResult RecordHistoryEntry(const std::string &entry, const char *writtenFrom, bool writtenFromUtf8,
                                  HistoryKind kind, const std::string &undoes, bool done) {
  // Keeps its trailing separator, so the index name is appended directly below, while
  // IsHistoryEntryOf needs it cut off.
  std::string folder = entry.substr(0, entry.size() - BaseName(entry).size());
  std::string from = writtenFromUtf8 ? std::string(writtenFrom) : AbsolutePath(writtenFrom);
  std::string line = BaseName(entry) + "\t" + OneLine(from);
  // A kept save written back by hand would read as an older version's
  // unmarked undo: its write carries the mark.
  bool marked = kind != HISTORY_WRITE || IsHistoryEntryOf(folder.substr(0, folder.size() - 1), from);
  if (marked) line += std::string("\t") + kKindMarks[kind];
  // Only an undo has these fields, and "done" comes last, so its absence means the write-back is
  // not known to have read back equal.
  if (kind == HISTORY_UNDO) line += "\t" + OneLine(BaseName(undoes)) + (done ? "\tdone" : "");
  return AppendLine(folder + kHistoryIndexName, line + "\n");
}

const char kTestByteMark[] = "test byte";

SaveFileResult RecordTestByteEvent(time_t when, int address, unsigned char own, unsigned char left,
                                   bool inDoubt) {
  std::string folder;
  SaveFileResult found = FindHistoryFolder(&folder, /*create=*/true);
  if (!found.ok()) return found;
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", localtime(&when));
  // An own byte of 0x41 left as 0x42 at 0xA000 ends the line with the fields 0xA000, 0x41 and
  // 0x42.
  std::string line = std::string(kTestByteMark) + "\t" + stamp + "\t" + Hex(address, 4) + "\t" + Hex(own, 2) + "\t" +
                     Hex(left, 2) + (inDoubt ? "\tin doubt" : "") + "\n";
  return AppendLine(HistoryPath(folder, kHistoryIndexName), line);
}

SaveFileResult StoreHistoryEntry(const SaveImage image, const char *writtenFrom, time_t when,
                                 std::string *entry, bool writtenFromUtf8) {
  SaveFileResult stored = KeepHistoryEntry(image, when, entry);
  // The entry is safe without its record, so a failure there is no failure here.
  if (stored.ok()) RecordHistoryEntry(*entry, writtenFrom, writtenFromUtf8, HISTORY_WRITE);
  // Reports the storing alone; on failure *entry names the path that failed and no record was
  // attempted.
  return stored;
}
