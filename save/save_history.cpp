// The kept saves: naming, storing and listing the entries, and the step
// that keeps the cartridge's save before a write. The platform files say
// where the folder is and list it.
#include "save/save_history.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

namespace {

const char kIndexName[] = "history.txt";
const char kEntryEnd[] = "-before-write";
enum { STAMP_LENGTH = 15, MAX_SAME_SECOND = 9999 };  // "YYYYMMDD-HHMMSS"

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }

std::string Join(const std::string &folder, const std::string &name) {
  return folder + kPathSeparator + name;
}

// The entry name's sequence: 1 for the plain name, N for "_N"; 0 when the
// name is not an entry's.
int EntrySequence(const std::string &name) {
  if (name.size() < STAMP_LENGTH + strlen(kEntryEnd) + 4) return 0;
  for (int i = 0; i < STAMP_LENGTH; ++i)
    if (i == 8 ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return 0;
  if (name.compare(STAMP_LENGTH, strlen(kEntryEnd), kEntryEnd) != 0) return 0;
  std::string rest = name.substr(STAMP_LENGTH + strlen(kEntryEnd));
  if (rest == ".sav") return 1;
  if (rest.size() < 6 || rest[0] != '_' || rest.compare(rest.size() - 4, 4, ".sav") != 0) return 0;
  std::string digits = rest.substr(1, rest.size() - 5);
  if (digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int n = atoi(digits.c_str());
  return n >= 2 ? n : 0;
}

// Tabs and line ends would break the index's lines.
std::string OneLine(std::string text) {
  for (char &c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = '?';
  return text;
}

// Appends the record of what goes over the entry. The entry is safe
// without it, so a failure here does not stop the write.
void Record(const std::string &folder, const std::string &name, const char *writtenFrom) {
  FILE *index = fopen(Join(folder, kIndexName).c_str(), "ab");
  if (index == nullptr) return;
  std::string line = name + "\t" + OneLine(AbsolutePath(writtenFrom)) + "\n";
  fwrite(line.data(), 1, line.size(), index);
  fclose(index);
}

std::map<std::string, std::string> ReadIndex(const std::string &folder) {
  std::map<std::string, std::string> records;
  FILE *index = fopen(Join(folder, kIndexName).c_str(), "rb");
  if (index == nullptr) return records;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, index)) > 0) text.append(buffer, n);
  fclose(index);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short by a crash
    std::string line = text.substr(start, end - start);
    size_t tab = line.find('\t');
    if (tab != std::string::npos) records[line.substr(0, tab)] = line.substr(tab + 1);
    start = end + 1;
  }
  return records;
}

}  // namespace

SaveFileResult FindHistoryFolder(std::string *folder, bool create) {
  if (!HistoryFolderPath(folder)) return {SAVE_FILE_BAD_PATH, SAVE_FILE_NO_OS_ERROR, false};
  return create ? MakeFolders(*folder) : Ok();
}

SaveFileResult StoreHistoryEntry(const SaveImage image, const char *writtenFrom, time_t when,
                                 std::string *entry) {
  std::string folder;
  SaveFileResult found = FindHistoryFolder(&folder, /*create=*/true);
  if (!found.ok()) {
    *entry = folder;
    return found;
  }
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&when));
  for (int n = 1; n <= MAX_SAME_SECOND; ++n) {
    std::string name = std::string(stamp) + kEntryEnd + (n == 1 ? "" : "_" + std::to_string(n)) + ".sav";
    *entry = Join(folder, name);
    SaveFileResult stored = ReplaceSaveFile(entry->c_str(), image, /*replaceExisting=*/false);
    if (stored.problem == SAVE_FILE_EXISTS) continue;  // an earlier write in the same second
    if (stored.ok()) Record(folder, name, writtenFrom);
    return stored;
  }
  return {SAVE_FILE_EXISTS, SAVE_FILE_NO_OS_ERROR, false};
}

std::vector<HistoryEntry> ListHistory(const std::string &folder) {
  struct Found {
    std::string name;
    int sequence;
  };
  std::vector<Found> found;
  for (const std::string &name : FolderFileNames(folder))
    if (int sequence = EntrySequence(name)) found.push_back({name, sequence});
  std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
    int stamp = a.name.compare(0, STAMP_LENGTH, b.name, 0, STAMP_LENGTH);
    return stamp != 0 ? stamp > 0 : a.sequence > b.sequence;  // newest first
  });
  std::map<std::string, std::string> records = ReadIndex(folder);
  std::vector<HistoryEntry> entries;
  for (const Found &f : found) {
    const std::string &n = f.name;
    std::string when = n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + " " + n.substr(9, 2) +
                       ":" + n.substr(11, 2) + ":" + n.substr(13, 2);
    std::string path = Join(folder, n);
    auto record = records.find(n);
    entries.push_back({path, when, FileSize(path), record != records.end() ? record->second : ""});
  }
  return entries;
}

void KeepPreviousSave(const TestByte &test, const char *writtenFrom, KeepResult *result,
                      const TransferProgress *first, const TransferProgress *second) {
  result->outcome = KEEP_READ_FAILED;
  result->file = Ok();
  result->entry.clear();
  result->nowReads = 0;
  switch (ReadSaveTwice(result->image, result->again, first, second)) {
    case SAVE_READS_AGREE:
      break;
    case SAVE_READ_CUT:
      return;
    case SAVE_READS_DIFFER:
      result->outcome = KEEP_READS_DIFFER;
      return;
  }
  if (CheckTestByte(result->image, test, &result->nowReads) == TEST_BYTE_CHANGED) {
    result->outcome = KEEP_TEST_BYTE;
    return;
  }
  result->file = StoreHistoryEntry(result->image, writtenFrom, time(nullptr), &result->entry);
  result->outcome = result->file.ok() ? KEEP_STORED : KEEP_NOT_STORED;
}
