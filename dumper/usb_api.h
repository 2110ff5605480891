// libusb 0.1 as this program sees it. The only platform switch in the
// sources: on Linux Debian's libusb-0.1, on Windows our own declarations of
// libusb0.dll (libusb-win32), which is loaded at run time.
#pragma once

#ifdef _WIN32
#include "dumper/win32/libusb0.h"
#else
#include <usb.h>
#endif
