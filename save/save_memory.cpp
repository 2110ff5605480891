#include "save/save.h"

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

// Puts the original byte back; a second try, as an unanswered restore would
// leave the player's save changed by one.
static bool RestoreTestByte(const SaveImage image) {
  for (int attempt = 0; attempt < 2; ++attempt)
    if (WriteCartridgeMemory(1, &image[0]) == 1) return true;
  return false;
}

static SaveMemoryTest RunStorageTest(SaveImage image, bool confirmFirstRead) {
  // Decide only on bytes that really crossed the wire.
  if (ReadCartridgeMemory(SAVE_BASE_ADDRESS, &image[0], 1) != 1) return SAVE_MEMORY_LINK_ERROR;
  if (confirmFirstRead &&
      (ReadCartridgeMemory(SAVE_BASE_ADDRESS, &image[3], 1) != 1 || image[3] != image[0]))
    return SAVE_MEMORY_LINK_ERROR;  // nothing changed yet: nothing to restore
  image[1] = (unsigned char)(image[0] + 1);
  // Once the changed byte may have been stored, every way out restores it.
  bool written = WriteCartridgeMemory(1, &image[1]) == 1;
  bool readBack = written && ReadCartridgeMemory(SAVE_BASE_ADDRESS, &image[2], 1) == 1;
  if (!readBack) {
    RestoreTestByte(image);
    return SAVE_MEMORY_LINK_ERROR;
  }
  if (image[2] == image[0]) return SAVE_MEMORY_NOT_WRITABLE;
  // A restore that needed a second try still leaves the link in doubt.
  if (WriteCartridgeMemory(1, &image[0]) != 1) {
    RestoreTestByte(image);
    return SAVE_MEMORY_LINK_ERROR;
  }
  return SAVE_MEMORY_WRITABLE;
}

SaveMemoryTest TestSaveMemory(SaveImage image) { return RunStorageTest(image, false); }

SaveMemoryTest TestSaveMemoryConfirmed(SaveImage image) { return RunStorageTest(image, true); }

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
