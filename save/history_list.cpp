// Listing the kept saves, newest first, with what was written over each.
// Only the console tool lists them: the dialog links none of this.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

#include "save/save_history.h"

namespace {

struct Record {
  std::string writtenOver;
  size_t position;  // the line's place in the index: later lines were kept later
  HistoryKind kind;
  std::string undoes;  // HISTORY_UNDO: the name of the entry written back
  bool done;           // HISTORY_UNDO: it read back equal
};

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    f.push_back(line.substr(start, tab - start));
  f.push_back(line.substr(start));
  return f;
}

// One line's fields after the name, as RecordHistoryEntry writes them. A
// mark this version does not know makes no write of it: such an entry is
// listed, but never undone.
Record ParseRecord(const std::string &folder, const std::vector<std::string> &f, size_t position) {
  Record r = {f[1], position, HISTORY_WRITE, "", false};
  if (f.size() == 2) {
    // An older version's undo: its file is the entry it wrote back.
    if (IsHistoryEntryOf(folder, f[1])) {
      r.kind = HISTORY_UNDO;
      r.undoes = f[1].substr(f[1].find_last_of("/\\") + 1);
    }
    return r;
  }
  if (f[2] == "write") {
    // A write of a kept save, marked as one: not an older version's undo.
  } else if (f[2] == "not written") {
    r.kind = HISTORY_NOT_WRITTEN;
  } else if (f[2] == "undo" && f.size() >= 4) {
    r.kind = HISTORY_UNDO;
    r.undoes = f[3];
    r.done = f.size() >= 5 && f[4] == "done";
  } else {
    r.kind = HISTORY_NOT_WRITTEN;
  }
  return r;
}

// A test byte line's fields; false when they are not all there.
bool ParseTestByte(const std::vector<std::string> &f, TestByteEvent *e) {
  if (f.size() < 5) return false;
  unsigned address = 0, own = 0, left = 0;
  if (sscanf(f[2].c_str(), "0x%x", &address) != 1 || sscanf(f[3].c_str(), "0x%x", &own) != 1 ||
      sscanf(f[4].c_str(), "0x%x", &left) != 1 || own > 0xFF || left > 0xFF)
    return false;
  *e = {f[1], (int)address, (int)own, (int)left, f.size() >= 6 && f[5] == "in doubt"};
  return true;
}

// The index's records; a name recorded twice takes its last line. A last
// line without its '\n' is a record cut short and counts for nothing; a
// line edited on Windows may end in "\r\n". The test byte lines go to
// events, in the index's order, when asked for.
SaveFileResult ReadIndex(const std::string &folder, std::map<std::string, Record> *records,
                         std::vector<TestByteEvent> *events = nullptr) {
  std::string text;
  SaveFileResult read = ReadWholeFile(HistoryPath(folder, kHistoryIndexName), &text);
  if (read.problem == SAVE_FILE_NOT_FOUND) return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false};
  if (!read.ok()) return read;
  size_t start = 0, position = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f = Fields(line);
    if (f.size() < 2) continue;
    TestByteEvent event;
    if (f[0] == kTestByteMark) {
      if (events != nullptr && ParseTestByte(f, &event)) events->push_back(event);
      continue;
    }
    (*records)[f[0]] = ParseRecord(folder, f, position++);
  }
  return read;
}

}  // namespace

SaveFileResult ListHistory(const std::string &folder, std::vector<HistoryEntry> *entries) {
  entries->clear();
  std::vector<std::string> names;
  SaveFileResult listed = FolderFileNames(folder, &names);
  std::map<std::string, Record> records;
  if (listed.ok() && !names.empty()) listed = ReadIndex(folder, &records);
  if (!listed.ok()) return listed;
  struct Found {
    std::string name;
    int sequence;
    const Record *record;
  };
  std::vector<Found> found;
  std::set<std::string> undone;  // written back by an undo that read back equal
  for (const auto &r : records)
    if (r.second.kind == HISTORY_UNDO && r.second.done) undone.insert(r.second.undoes);
  for (const std::string &name : names)
    if (int sequence = HistoryEntrySequence(name)) {
      auto record = records.find(name);
      found.push_back({name, sequence, record != records.end() ? &record->second : nullptr});
    }
  // The order of keeping where it is recorded: the clock may have gone back
  // (summer time ending, a clock put right) between two writes.
  std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
    if (a.record && b.record) return a.record->position > b.record->position;
    if (a.record || b.record) return a.record != nullptr;
    int stamp = a.name.compare(0, HISTORY_STAMP_LENGTH, b.name, 0, HISTORY_STAMP_LENGTH);
    return stamp != 0 ? stamp > 0 : a.sequence > b.sequence;
  });
  for (const Found &f : found) {
    const std::string &n = f.name;
    std::string when = n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + " " + n.substr(9, 2) +
                       ":" + n.substr(11, 2) + ":" + n.substr(13, 2);
    std::string path = HistoryPath(folder, n);
    HistoryEntry e = {path, when, FileSize(path), f.record ? f.record->writtenOver : "", HISTORY_UNRECORDED, "", false};
    if (f.record) {
      e.kind = f.record->kind;
      if (e.kind == HISTORY_UNDO) e.undoes = HistoryPath(folder, f.record->undoes);
    }
    e.undone = undone.count(n) != 0;
    entries->push_back(e);
  }
  return listed;
}

int NextToUndo(const std::vector<HistoryEntry> &entries) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].kind == HISTORY_WRITE && !entries[i].undone) return (int)i;
  return -1;
}

std::vector<HistoryEntry> ListHistory(const std::string &folder) {
  std::vector<HistoryEntry> entries;
  ListHistory(folder, &entries);
  return entries;
}

SaveFileResult ListTestByteEvents(const std::string &folder, std::vector<TestByteEvent> *events) {
  events->clear();
  std::map<std::string, Record> records;
  SaveFileResult read = ReadIndex(folder, &records, events);
  std::reverse(events->begin(), events->end());
  return read;
}
