#include "save/save.h"

usb_dev_handle *g_dumper = nullptr;

bool EnsureConnected() {
  if (g_dumper != nullptr) return true;
  g_dumper = ConnectDumper();
  if (g_dumper == nullptr) return false;
  SendStartRequest();  // the dumper answers either way; nothing to decide on
  return true;
}

SaveMemoryTest TestSaveMemory(SaveImage image) {
  // Decide only on bytes that really crossed the wire.
  if (ReadCartridgeMemory(SAVE_BASE_ADDRESS, &image[0], 1) != 1) return SAVE_MEMORY_LINK_ERROR;
  image[1] = (unsigned char)(image[0] + 1);
  if (WriteCartridgeMemory(1, &image[1]) != 1) return SAVE_MEMORY_LINK_ERROR;
  if (ReadCartridgeMemory(SAVE_BASE_ADDRESS, &image[2], 1) != 1) return SAVE_MEMORY_LINK_ERROR;
  if (image[2] == image[0]) return SAVE_MEMORY_NOT_WRITABLE;
  // A restore that did not arrive would leave the save changed by one byte.
  if (WriteCartridgeMemory(1, &image[0]) != 1) return SAVE_MEMORY_LINK_ERROR;
  return SAVE_MEMORY_WRITABLE;
}

int ReadSaveImage(SaveImage image) {
  int received = 0;
  while (received < SAVE_SIZE) {
    int n = SAVE_SIZE - received < TRANSFER_CHUNK ? SAVE_SIZE - received : TRANSFER_CHUNK;
    int result = ReadCartridgeMemory(SAVE_BASE_ADDRESS + received, image + received, n);
    if (result != n) break;  // the rest of the image stays unfilled
    received += n;
  }
  return received;
}
