// undo: the write of the kept save from before the newest write not undone
// yet. A file of its own, so that a program without undo does not link the
// listing of the history.
#include "save/save_steps.h"

namespace {

// undo: the entry NextToUndo names, read into image; false when the command
// ends here.
bool ChooseNextToUndo(const std::string &folder, SaveImage image, SaveOutcome *o) {
  std::vector<HistoryEntry> entries;
  SaveFileResult listed = ListHistory(folder, &entries);
  if (!listed.ok()) {
    o->end = END_HISTORY_UNUSABLE;
    o->file = listed;
    o->path = folder;
    return false;
  }
  if (entries.empty()) {
    o->end = END_NOTHING_KEPT;
    o->path = folder;
    return false;
  }
  int next = NextToUndo(entries);
  if (next < 0) {
    o->end = END_NOTHING_TO_UNDO;
    o->path = folder;
    return false;
  }
  o->undone = entries[next];
  SaveFileResult read = ReadSaveFile(o->undone.path.c_str(), image);
  if (read.ok()) return true;
  o->end = END_FILE_PROBLEM;
  o->file = read;
  o->path = o->undone.path;
  return false;
}

}  // namespace

void RunUndo(SaveFrontEnd &front, SaveOutcome *o) { RunWriteOf(front, nullptr, ChooseNextToUndo, o); }
