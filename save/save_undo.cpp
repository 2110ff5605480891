// undo: the write of the newest kept save. A file of its own, so that a
// program without undo does not link the listing of the history.
#include "save/save_steps.h"

namespace {

// undo: the newest kept save, read into image; false when the command ends here.
bool ChooseNewestKept(const std::string &folder, SaveImage image, SaveOutcome *o) {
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
  o->undone = entries.front();
  SaveFileResult read = ReadSaveFileUtf8(o->undone.path.c_str(), image);
  if (read.ok()) return true;
  o->end = END_FILE_PROBLEM;
  o->file = read;
  o->path = o->undone.path;
  return false;
}

}  // namespace

void RunUndo(SaveFrontEnd &front, SaveOutcome *o) { RunWriteOf(front, nullptr, ChooseNewestKept, o); }
