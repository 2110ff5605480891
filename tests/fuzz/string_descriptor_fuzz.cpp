// DecodeStringDescriptor on any reply a device could send: 0 to 256 bytes
// (the size of the reply buffer), any content. The reply sits in a heap block
// of exactly its size, so a read past what arrived is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "dumper/dumper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256) return 0;
  std::unique_ptr<unsigned char[]> reply(new unsigned char[size]);
  if (size > 0) memcpy(reply.get(), data, size);
  std::unique_ptr<char[]> text(new char[DESCRIPTOR_TEXT_SIZE]);
  memset(text.get(), 'Z', DESCRIPTOR_TEXT_SIZE);

  int length = DecodeStringDescriptor(reply.get(), (int)size, text.get());
  // Terminated where the count says, and never longer than the reply holds.
  if (length < 0 || length >= DESCRIPTOR_TEXT_SIZE || text[length] != '\0') abort();
  if (length > 0 && 2 * (length + 1) > (int)size) abort();
  // Anything but a string descriptor is the empty text.
  if ((size < 2 || data[1] != 3) && length != 0) abort();
  return 0;
}
