// The steps of the save commands, in the order both front ends run them.
#pragma once

#include "save/save_history.h"

// Outcome of keeping the cartridge's save before a write.
enum KeepOutcome {
  KEEP_STORED,       // the save, read twice alike, is in the history
  KEEP_READ_FAILED,  // a read did not bring its whole chunk: nothing stored
  KEEP_READS_DIFFER, // the two reads differ: nothing stored
  KEEP_TEST_BYTE,    // the test byte is changed and the repair failed
  KEEP_NOT_STORED,   // read well, but it could not be stored (result says why)
};

struct KeepResult {
  KeepOutcome outcome;
  SaveFileResult file;     // KEEP_NOT_STORED: the file problem
  std::string entry;       // the entry stored, or the path that failed
  unsigned char nowReads;  // KEEP_TEST_BYTE: what the byte at 0x6000 reads
  SaveImage image, again;  // the two reads, as far as they came
};

// Reads the cartridge's save twice, puts a garbled test byte right
// (CheckTestByte) and stores the save as a history entry; every step before
// the first write request, which is the caller's to send only on KEEP_STORED.
void KeepPreviousSave(const TestByte &test, const char *writtenFrom, KeepResult *result,
                      const TransferProgress *first = nullptr, const TransferProgress *second = nullptr);
