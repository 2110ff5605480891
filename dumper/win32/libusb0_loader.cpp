// Binds libusb0.dll (libusb-win32) at run time, from the system folder where
// libusb-win32's installers put it: one beside the program is never used
// (system_library.h). Without the DLL the program
// still starts: the scan then finds no bus of this way, as on a machine
// without a dumper, and UsbLibraryError says why. The libusb 0.1 functions
// here serve the WinUSB way's devices too (winusb_way.cpp).
#include <windows.h>

#include "dumper/dumper.h"
#include "dumper/win32/system_library.h"
#include "dumper/win32/winusb_way.h"

namespace {

struct LibUsb0 {
  void (*init)(void);
  int (*find_busses)(void);
  int (*find_devices)(void);
  struct usb_bus *(*get_busses)(void);
  usb_dev_handle *(*open)(struct usb_device *);
  int (*close)(usb_dev_handle *);
  int (*get_string_simple)(usb_dev_handle *, int, char *, size_t);
  int (*control_msg)(usb_dev_handle *, int, int, int, int, char *, int, int);
};

template <typename F>
bool Bind(HMODULE dll, const char *name, F *slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
  return *slot != nullptr;
}

DWORD g_loadError = 0;  // why Library() is null

// Null when libusb0.dll is missing or lacks one of the functions we use;
// g_loadError then says which.
const LibUsb0 *Library() {
  static LibUsb0 lib;
  static const LibUsb0 *bound = nullptr;
  static bool tried = false;
  if (tried) return bound;
  tried = true;
  HMODULE dll = LoadSystemLibrary(L"libusb0.dll");
  if (dll == nullptr) {
    g_loadError = GetLastError();
    if (g_loadError == 0) g_loadError = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  if (Bind(dll, "usb_init", &lib.init) && Bind(dll, "usb_find_busses", &lib.find_busses) &&
      Bind(dll, "usb_find_devices", &lib.find_devices) &&
      Bind(dll, "usb_get_busses", &lib.get_busses) && Bind(dll, "usb_open", &lib.open) &&
      Bind(dll, "usb_close", &lib.close) &&
      Bind(dll, "usb_get_string_simple", &lib.get_string_simple) &&
      Bind(dll, "usb_control_msg", &lib.control_msg)) {
    bound = &lib;
  } else {
    g_loadError = ERROR_PROC_NOT_FOUND;
    FreeLibrary(dll);
  }
  return bound;
}

}  // namespace

long UsbLibraryError() {
  Library();
  return (long)g_loadError;
}

extern "C" {

void usb_init(void) {
  if (const LibUsb0 *lib = Library()) lib->init();
}
int usb_find_busses(void) {
  const LibUsb0 *lib = Library();
  return lib ? lib->find_busses() : 0;
}
int usb_find_devices(void) {
  const LibUsb0 *lib = Library();
  return lib ? lib->find_devices() : 0;
}
struct usb_bus *usb_get_busses(void) {
  const LibUsb0 *lib = Library();
  return lib ? lib->get_busses() : nullptr;
}
// The rest is only reached with a device that one of the two ways listed:
// the WinUSB way's own go to it, the others to the library that listed them.
usb_dev_handle *usb_open(struct usb_device *dev) {
  return IsWinUsbDevice(dev) ? WinUsbOpen(dev) : Library()->open(dev);
}
int usb_close(usb_dev_handle *dev) { return IsWinUsbHandle(dev) ? WinUsbClose(dev) : Library()->close(dev); }
int usb_get_string_simple(usb_dev_handle *dev, int index, char *buf, size_t buflen) {
  if (IsWinUsbHandle(dev)) return WinUsbGetString(dev, index, buf, buflen);
  return Library()->get_string_simple(dev, index, buf, buflen);
}
int usb_control_msg(usb_dev_handle *dev, int requesttype, int request, int value, int index,
                    char *bytes, int size, int timeout) {
  if (IsWinUsbHandle(dev)) return WinUsbControl(dev, requesttype, request, value, index, bytes, size, timeout);
  return Library()->control_msg(dev, requesttype, request, value, index, bytes, size, timeout);
}
}

struct usb_bus *UsbSecondWayBusses() { return WinUsbBusses(); }

const char *UsbWayName(const char *bus) {
  return lstrcmpA(bus, WINUSB_BUS_NAME) == 0 ? "WinUSB" : "libusb-win32";
}
