#include "dumper/dumper.h"

int DecodeStringDescriptor(const unsigned char *reply, int received, char *text) {
  // A reply too short to carry its type is no string descriptor either.
  if (received < 2 || reply[1] != 3) {
    text[0] = '\0';
    return 0;
  }
  // The length field and the byte count bound the text, whichever is
  // smaller; a length byte can say at most 255, so the text stays within
  // 126 characters whatever the device sends.
  int n = (reply[0] < received ? reply[0] : received) / 2;
  int length = 0;
  for (int k = 1; k < n; ++k) {
    unsigned char low = reply[2 * k], high = reply[2 * k + 1];
    text[length++] = high == 0 ? (char)low : '?';
  }
  text[length] = '\0';
  return length;
}
