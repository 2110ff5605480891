// libusb 0.1 is linked into the program on Linux: it is always there.
#include "dumper/dumper.h"

long UsbLibraryError() { return 0; }
