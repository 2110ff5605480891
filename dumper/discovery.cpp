#include <stdio.h>
#include <string.h>

#include "dumper/dumper.h"

int ReadStringAscii(usb_dev_handle *handle, int index, char *buffer) {
  int result = usb_get_string_simple(handle, index, buffer, DESCRIPTOR_TEXT_SIZE);
  if (result >= 0) return result;

  // Some stacks refuse the simple call; ask for the descriptor in US English.
  unsigned char reply[256];
  result = usb_control_msg(handle, 0x80, 6 /* GET_DESCRIPTOR */, 0x0300 + index, 0x0409,
                           (char *)reply, sizeof reply, DESCRIPTOR_TIMEOUT_MS);
  if (result < 0) return result;
  return DecodeStringDescriptor(reply, result, buffer);
}

// Reads one name string of an opened candidate; an index of 0 is the empty
// text, and so is a read that failed.
static int ReadName(usb_dev_handle *handle, int index, char *buffer) {
  buffer[0] = '\0';
  int result = index == 0 ? 0 : ReadStringAscii(handle, index, buffer);
  if (result < 0) buffer[0] = '\0';
  return result;
}

// Opens one device with the right ids and checks its names. On DUMPER_OK
// the open handle is in *handle; otherwise it has been closed again.
static DumperStatus TryCandidate(struct usb_device *dev, const char *manufacturerPattern,
                                 const char *productPattern, usb_dev_handle **handle,
                                 DumperCandidate *seen) {
  usb_dev_handle *candidate = usb_open(dev);
  if (candidate == nullptr) return DUMPER_ACCESS_ERROR;
  int result = ReadName(candidate, dev->descriptor.iManufacturer, seen->manufacturer);
  DumperStatus status = DUMPER_OK;
  if (result < 0)
    status = DUMPER_ACCESS_ERROR;
  else if (manufacturerPattern != nullptr && MatchNamePattern(seen->manufacturer, manufacturerPattern) != 1)
    status = DUMPER_NOT_FOUND;
  else if ((result = ReadName(candidate, dev->descriptor.iProduct, seen->product)) < 0)
    status = DUMPER_ACCESS_ERROR;
  else if (productPattern != nullptr && MatchNamePattern(seen->product, productPattern) != 1)
    status = DUMPER_NOT_FOUND;
  if (result < 0) seen->error = result;
  if (status != DUMPER_OK) {
    usb_close(candidate);
    return status;
  }
  *handle = candidate;
  return DUMPER_OK;
}

DumperStatus FindDumper(usb_dev_handle **handle, int vendorId, int productId,
                        const char *manufacturerPattern, const char *productPattern,
                        DumperCandidateFn report, void *context) {
  // libusb needs its one-time set-up before the first scan.
  static bool initialised = false;
  if (!initialised) {
    usb_init();
    initialised = true;
  }

  DumperStatus status = DUMPER_NOT_FOUND;
  usb_find_busses();
  usb_find_devices();
  // libusb's own buses first; the second way is scanned only when they
  // hold no dumper.
  for (int way = 0; way < 2; ++way) {
    for (struct usb_bus *bus = way == 0 ? usb_get_busses() : UsbSecondWayBusses(); bus != nullptr;
         bus = bus->next) {
      for (struct usb_device *dev = bus->devices; dev != nullptr; dev = dev->next) {
        if (vendorId != 0 && dev->descriptor.idVendor != vendorId) continue;
        if (productId != 0 && dev->descriptor.idProduct != productId) continue;

        DumperCandidate seen = {bus->dirname, dev->filename, DUMPER_OK, 0, {0}, {0}};
        status = TryCandidate(dev, manufacturerPattern, productPattern, handle, &seen);
        seen.status = status;
        if (report != nullptr) report(seen, context);
        if (status == DUMPER_OK) return DUMPER_OK;
      }
    }
  }
  return status;
}

DumperStatus OpenDumper(usb_dev_handle **handle, DumperCandidateFn report, void *context) {
  return FindDumper(handle, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, DUMPER_MANUFACTURER_PATTERN,
                    DUMPER_PRODUCT_PATTERN, report, context);
}

// value in lower-case hex without leading zeros, as printf's %x puts it:
// the one line below is not worth the C99 printf, which is some 30 KB of
// the release exe.
static char *PutHex(unsigned value, char *at) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

usb_dev_handle *ConnectDumper() {
  usb_dev_handle *handle = nullptr;
  if (OpenDumper(&handle) == DUMPER_OK) return handle;
  char line[96] = "Could not find USB device \"" DUMPER_PRODUCT_PATTERN "\" with vid=0x";
  char *at = PutHex(DUMPER_VENDOR_ID, line + strlen(line));
  memcpy(at, " pid=0x", 7);
  at = PutHex(DUMPER_PRODUCT_ID, at + 7);
  memcpy(at, "\n", 2);
  fputs(line, stderr);
  return nullptr;
}
