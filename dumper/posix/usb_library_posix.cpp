// libusb 0.1 is linked into the program on Linux: it is always there.
#include "dumper/dumper.h"

long UsbLibraryError() { return 0; }

// The dynamic linker takes libusb from the system's library folders.
void UseSystemLibrariesOnly() {}

// libusb is the only way to the dumper here: none to name.
struct usb_bus *UsbSecondWayBusses() { return nullptr; }
const char *UsbWayName(const char *) { return ""; }
