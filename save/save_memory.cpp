#include "save/save.h"

#include <string.h>

static void Adopt(usb_dev_handle *handle) {
  g_dumper = handle;
  SendStartRequest();  // the dumper answers either way; nothing to decide on
}

bool EnsureConnected() {
  if (g_dumper != nullptr) return true;
  usb_dev_handle *handle = ConnectDumper();
  if (handle == nullptr) return false;
  Adopt(handle);
  return true;
}

DumperStatus EnsureConnectedQuietly(DumperCandidateFn report, void *context) {
  if (g_dumper != nullptr) return DUMPER_OK;
  usb_dev_handle *handle = nullptr;
  DumperStatus status = OpenDumper(&handle, report, context);
  if (status == DUMPER_OK) Adopt(handle);
  return status;
}

void ReleaseDumper() {
  if (g_dumper == nullptr) return;
  usb_close(g_dumper);  // nothing to decide on: the handle is gone either way
  g_dumper = nullptr;
}

// Puts the original byte back and believes only what reads back: a restore
// that arrived garbled is written once more. A request that fails is tried
// again too, as an unanswered restore would leave the player's save changed
// by one. False when the byte is not known to be right (byte says why);
// *failed is set when a request failed on the way.
static bool PutTestByteBack(TestByte *byte, bool *failed) {
  bool known = false;  // a read-back got through
  for (int attempt = 0; attempt < 2; ++attempt) {
    unsigned char now = 0;
    if (WriteCartridgeMemory(1, &byte->before) != 1 || ReadCartridgeMemory(SAVE_BASE_ADDRESS, &now, 1) != 1) {
      *failed = true;
      continue;
    }
    if (now == byte->before) {
      byte->changed = byte->inDoubt = false;
      return true;
    }
    known = true;
    byte->nowReads = now;
  }
  // A last read-back that failed leaves the byte unknown, even after an
  // earlier one that read wrong.
  byte->changed = known;
  byte->inDoubt = !known;
  return false;
}

SaveMemoryTest TestSaveMemory(TestByte *byte) {
  *byte = TestByte{0, 0, false, false, 0};
  // Decide only on bytes that really crossed the wire, and on a byte that
  // read the same twice: nothing is changed before that.
  unsigned char again = 0;
  if (ReadCartridgeMemory(SAVE_BASE_ADDRESS, &byte->before, 1) != 1 ||
      ReadCartridgeMemory(SAVE_BASE_ADDRESS, &again, 1) != 1 || again != byte->before)
    return SAVE_MEMORY_LINK_ERROR;
  byte->written = (unsigned char)(byte->before + 1);
  // Once the changed byte may have been stored, every way out restores it.
  unsigned char readBack = 0;
  bool written = WriteCartridgeMemory(1, &byte->written) == 1;
  bool read = written && ReadCartridgeMemory(SAVE_BASE_ADDRESS, &readBack, 1) == 1;
  // A request that failed leaves the link in doubt, even when the byte
  // was put right in the end.
  bool failed = !read;
  if (!PutTestByteBack(byte, &failed) || failed) return SAVE_MEMORY_LINK_ERROR;
  // The byte reads as before: no save memory, or a read-back garbled into
  // the old value over a change that did land; the old byte went back
  // either way, harmless on a cartridge without save memory.
  return readBack == byte->before ? SAVE_MEMORY_NOT_WRITABLE : SAVE_MEMORY_WRITABLE;
}

int ReadSaveImage(SaveImage image, const TransferProgress *progress) {
  int received = 0;
  while (received < SAVE_SIZE) {
    int n = SAVE_SIZE - received < TRANSFER_CHUNK ? SAVE_SIZE - received : TRANSFER_CHUNK;
    int result = ReadCartridgeMemory(SAVE_BASE_ADDRESS + received, image + received, n);
    if (result != n) break;  // the rest of the image stays unfilled
    received += n;
    if (progress != nullptr) progress->chunkDone(n, progress->context);
  }
  return received;
}

SaveReadTwice ReadSaveTwice(SaveImage image, SaveImage again, const TransferProgress *first,
                            const TransferProgress *second) {
  if (ReadSaveImage(image, first) != SAVE_SIZE || ReadSaveImage(again, second) != SAVE_SIZE)
    return SAVE_READ_CUT;
  return memcmp(image, again, SAVE_SIZE) == 0 ? SAVE_READS_AGREE : SAVE_READS_DIFFER;
}

TestByteCheck CheckTestByte(SaveImage image, const TestByte &test, unsigned char *nowReads) {
  *nowReads = image[0];
  if (image[0] == test.before) return TEST_BYTE_AS_BEFORE;
  // The two reads agreed, so the cartridge holds the garbled byte: write the
  // test's byte again and believe only what reads back.
  unsigned char readBack = 0;
  if (WriteCartridgeMemory(1, &test.before) != 1 ||
      ReadCartridgeMemory(SAVE_BASE_ADDRESS, &readBack, 1) != 1)
    return TEST_BYTE_CHANGED;
  *nowReads = readBack;
  if (readBack != test.before) return TEST_BYTE_CHANGED;
  image[0] = test.before;
  return TEST_BYTE_REPAIRED;
}
