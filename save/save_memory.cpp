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

bool RestoreTestByte(unsigned char own, unsigned char *nowReads, bool *known, bool *failed) {
  *known = false;
  for (int attempt = 0; attempt < TEST_BYTE_TRIES; ++attempt) {
    if (attempt > 0) PauseBeforeRetry(TEST_BYTE_RETRY_PAUSE_MS);
    // Read back even after a write that failed: it may have landed all the
    // same, and the read says whether the dumper is still there.
    bool wrote = WriteCartridgeMemory(1, &own) == 1;
    unsigned char now = 0;
    int read = ReadCartridgeMemory(SAVE_BASE_ADDRESS, &now, 1);
    if (!wrote || read != 1) *failed = true;
    *known = read == 1;
    if (*known) {
      *nowReads = now;
      if (now == own) return true;
    }
    if (read == USB_DEVICE_GONE) return false;
  }
  return false;
}

// Puts the original byte back and believes only what reads back. False when
// the byte is not known to be right (byte says why); *failed is set when a
// request failed on the way.
static bool PutTestByteBack(TestByte *byte, bool *failed) {
  bool known = false;
  if (RestoreTestByte(byte->before, &byte->nowReads, &known, failed)) {
    byte->changed = byte->inDoubt = false;
    return true;
  }
  // A last try whose read-back failed leaves the byte unknown, even after
  // an earlier one that read wrong.
  byte->changed = known;
  byte->inDoubt = !known;
  return false;
}

SaveMemoryTest TestSaveMemory(TestByte *byte) {
  *byte = TestByte();
  // Decide only on bytes that really crossed the wire, and on bytes that
  // read the same twice: nothing is changed before that.
  unsigned char again[TEST_READ_SIZE];
  if (ReadCartridgeMemory(SAVE_BASE_ADDRESS, byte->first, TEST_READ_SIZE) != TEST_READ_SIZE ||
      ReadCartridgeMemory(SAVE_BASE_ADDRESS, again, TEST_READ_SIZE) != TEST_READ_SIZE ||
      memcmp(again, byte->first, TEST_READ_SIZE) != 0)
    return SAVE_MEMORY_LINK_ERROR;
  byte->before = byte->first[0];
  byte->written = (unsigned char)(byte->before + 1);
  // Once the changed byte may have been stored, every way out restores it.
  unsigned char readBack = 0;
  bool written = WriteCartridgeMemory(1, &byte->written) == 1;
  bool read = written && ReadCartridgeMemory(SAVE_BASE_ADDRESS, &readBack, 1) == 1;
  // A request that failed leaves the link in doubt, even when the byte
  // was put right in the end.
  bool failed = !read;
  byte->nowReads = read ? readBack : byte->written;  // until a restore reads back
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
  // The two reads agreed, so the cartridge holds the garbled byte: put the
  // test's byte back and believe only what reads back.
  bool known = false, failed = false;
  if (!RestoreTestByte(test.before, nowReads, &known, &failed)) return TEST_BYTE_CHANGED;
  image[0] = test.before;
  return TEST_BYTE_REPAIRED;
}
