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
  // A reply too short to carry its type is no string descriptor either.
  if (result < 2 || reply[1] != 3) {
    buffer[0] = '\0';
    return 0;
  }
  int n = (reply[0] < result ? reply[0] : result) / 2;
  int length = 0;
  for (int k = 1; k < n; ++k) {
    unsigned char low = reply[2 * k], high = reply[2 * k + 1];
    buffer[length++] = high == 0 ? (char)low : '?';
  }
  buffer[length] = '\0';
  return length;
}

// Reads one name string of an opened candidate; an index of 0 is the empty text.
static int ReadName(usb_dev_handle *handle, int index, char *buffer) {
  buffer[0] = '\0';
  return index == 0 ? 0 : ReadStringAscii(handle, index, buffer);
}

DumperStatus FindDumper(usb_dev_handle **handle, int vendorId, int productId,
                        const char *manufacturerPattern, const char *productPattern) {
  // libusb needs its one-time set-up before the first scan.
  static bool initialised = false;
  if (!initialised) {
    usb_init();
    initialised = true;
  }

  DumperStatus status = DUMPER_NOT_FOUND;
  usb_find_busses();
  usb_find_devices();
  for (struct usb_bus *bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
    for (struct usb_device *dev = bus->devices; dev != nullptr; dev = dev->next) {
      if (vendorId != 0 && dev->descriptor.idVendor != vendorId) continue;
      if (productId != 0 && dev->descriptor.idProduct != productId) continue;

      usb_dev_handle *candidate = usb_open(dev);
      if (candidate == nullptr) {
        status = DUMPER_ACCESS_ERROR;
        continue;
      }
      char text[DESCRIPTOR_TEXT_SIZE];
      if (ReadName(candidate, dev->descriptor.iManufacturer, text) < 0) {
        usb_close(candidate);
        status = DUMPER_ACCESS_ERROR;
        continue;
      }
      if (manufacturerPattern != nullptr && MatchNamePattern(text, manufacturerPattern) != 1) {
        usb_close(candidate);
        status = DUMPER_NOT_FOUND;
        continue;
      }
      if (ReadName(candidate, dev->descriptor.iProduct, text) < 0) {
        usb_close(candidate);
        status = DUMPER_ACCESS_ERROR;
        continue;
      }
      if (productPattern != nullptr && MatchNamePattern(text, productPattern) != 1) {
        usb_close(candidate);
        status = DUMPER_NOT_FOUND;
        continue;
      }
      *handle = candidate;
      return DUMPER_OK;
    }
  }
  return status;
}

usb_dev_handle *ConnectDumper() {
  usb_dev_handle *handle = nullptr;
  if (FindDumper(&handle, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID, DUMPER_MANUFACTURER_PATTERN,
                 DUMPER_PRODUCT_PATTERN) == DUMPER_OK)
    return handle;
  fprintf(stderr, "Could not find USB device \"%s\" with vid=0x%x pid=0x%x\n",
          DUMPER_PRODUCT_PATTERN, DUMPER_VENDOR_ID, DUMPER_PRODUCT_ID);
  return nullptr;
}
