#include "save/save_steps.h"

namespace {

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }

}  // namespace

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
