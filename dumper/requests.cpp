#include <stdlib.h>
#include <string.h>

#include "dumper/dumper.h"

// Defined beside the requests that use it, so the dumper link stands alone;
// the save layer's EnsureConnected and ReleaseDumper are the only code that
// set it.
usb_dev_handle *g_dumper = nullptr;

bool SendStartRequest() {
  return usb_control_msg(g_dumper, REQ_TYPE_VENDOR_OUT, REQ_START, /*value=*/0, /*index=*/0,
                         /*bytes=*/nullptr, /*size=*/0, TRANSFER_TIMEOUT_MS) == 0;
}

int ReadCartridgeMemory(int address, unsigned char *buffer, int n) {
  return usb_control_msg(g_dumper, REQ_TYPE_VENDOR_IN, REQ_READ_MEMORY, /*value=*/address,
                         /*index=*/0, (char *)buffer, n, TRANSFER_TIMEOUT_MS);
}

static int WriteChunk(int address, const unsigned char *data, int n) {
  // The mask goes on a copy: the caller's image stays as it was.
  unsigned char *masked = (unsigned char *)malloc(n);
  if (masked == nullptr) return -12;  // -ENOMEM, as libusb would say it
  for (int i = 0; i < n; ++i) masked[i] = data[i] ^ WRITE_MASK;
  int result = usb_control_msg(g_dumper, REQ_TYPE_VENDOR_OUT, REQ_WRITE_MEMORY, /*value=*/address,
                               /*index=*/0, (char *)masked, n, TRANSFER_TIMEOUT_MS);
  free(masked);
  return result;
}

int WriteCartridgeMemory(int length, const unsigned char *data, const TransferProgress *progress) {
  int address = SAVE_BASE_ADDRESS;
  int accepted = 0;
  while (length > 0) {
    int n = length < TRANSFER_CHUNK ? length : TRANSFER_CHUNK;
    if (WriteChunk(address, data, n) != n) break;  // a refused chunk ends the write
    accepted += n;
    address += n;
    data += n;
    length -= n;
    if (progress != nullptr) progress->chunkDone(n, progress->context);
  }
  return accepted;
}
