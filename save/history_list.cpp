// Listing the kept saves, newest first, with what was written over each.
// Only the console tool lists them: the dialog links none of this.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "save/save_history.h"

namespace {

// The entry name's sequence: 1 for the plain name, N for "_N"; 0 when the
// name is not an entry's.
int EntrySequence(const std::string &name) {
  if (name.size() < HISTORY_STAMP_LENGTH + strlen(kHistoryEntryEnd) + 4) return 0;
  for (int i = 0; i < HISTORY_STAMP_LENGTH; ++i)
    if (i == 8 ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return 0;
  if (name.compare(HISTORY_STAMP_LENGTH, strlen(kHistoryEntryEnd), kHistoryEntryEnd) != 0) return 0;
  std::string rest = name.substr(HISTORY_STAMP_LENGTH + strlen(kHistoryEntryEnd));
  if (rest == ".sav") return 1;
  if (rest.size() < 6 || rest[0] != '_' || rest.compare(rest.size() - 4, 4, ".sav") != 0) return 0;
  std::string digits = rest.substr(1, rest.size() - 5);
  if (digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int n = atoi(digits.c_str());
  return n >= 2 ? n : 0;
}

std::map<std::string, std::string> ReadIndex(const std::string &folder) {
  std::map<std::string, std::string> records;
  FILE *index = fopen(HistoryPath(folder, kHistoryIndexName).c_str(), "rb");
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

std::vector<HistoryEntry> ListHistory(const std::string &folder) {
  struct Found {
    std::string name;
    int sequence;
  };
  std::vector<Found> found;
  for (const std::string &name : FolderFileNames(folder))
    if (int sequence = EntrySequence(name)) found.push_back({name, sequence});
  std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
    int stamp = a.name.compare(0, HISTORY_STAMP_LENGTH, b.name, 0, HISTORY_STAMP_LENGTH);
    return stamp != 0 ? stamp > 0 : a.sequence > b.sequence;  // newest first
  });
  std::map<std::string, std::string> records = ReadIndex(folder);
  std::vector<HistoryEntry> entries;
  for (const Found &f : found) {
    const std::string &n = f.name;
    std::string when = n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + " " + n.substr(9, 2) +
                       ":" + n.substr(11, 2) + ":" + n.substr(13, 2);
    std::string path = HistoryPath(folder, n);
    auto record = records.find(n);
    entries.push_back({path, when, FileSize(path), record != records.end() ? record->second : ""});
  }
  return entries;
}
