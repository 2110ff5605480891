// Devices bound to WinUSB: found with SetupAPI over the USB device interface
// class (every USB device has it, also one bound to Device Manager's generic
// "WinUsb Device", which has no interface class of its own), taken only when
// their service is WinUSB, and reached through winusb.dll. Both DLLs are
// loaded at run time from the system folder (system_library.h), so the
// program still starts where they are missing.
#include <stdlib.h>
#include <windows.h>
#include <setupapi.h>
#include <winusb.h>

#include "dumper/dumper.h"
#include "dumper/win32/system_library.h"
#include "dumper/win32/winusb_way.h"

namespace {

// GUID_DEVINTERFACE_USB_DEVICE, spelt out: no import library needed.
const GUID kUsbDevice = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// The functions bound, in the order of their names in kNames.
struct Api {
  decltype(&SetupDiGetClassDevsA) getClassDevs;
  decltype(&SetupDiEnumDeviceInterfaces) enumInterfaces;
  decltype(&SetupDiGetDeviceInterfaceDetailA) interfaceDetail;
  decltype(&SetupDiGetDeviceRegistryPropertyA) registryProperty;
  decltype(&SetupDiDestroyDeviceInfoList) destroyList;
  decltype(&WinUsb_Initialize) initialize;
  decltype(&WinUsb_Free) free;
  decltype(&WinUsb_GetDescriptor) getDescriptor;
  decltype(&WinUsb_SetPipePolicy) setPipePolicy;
  decltype(&WinUsb_ControlTransfer) controlTransfer;
};
const char *const kNames[] = {
    "SetupDiGetClassDevsA", "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
    "SetupDiGetDeviceRegistryPropertyA", "SetupDiDestroyDeviceInfoList", "WinUsb_Initialize", "WinUsb_Free",
    "WinUsb_GetDescriptor", "WinUsb_SetPipePolicy", "WinUsb_ControlTransfer"};
enum { SETUPAPI_FUNCTIONS = 5, FUNCTIONS = sizeof kNames / sizeof kNames[0] };
static_assert(sizeof(Api) == FUNCTIONS * sizeof(FARPROC), "one slot per name");

// Null when a DLL or one of its functions is missing.
const Api *Bound() {
  static Api api;
  static int state = 0;  // 0 not tried, 1 bound, -1 missing
  if (state == 0) {
    state = -1;
    HMODULE setupapi = LoadSystemLibrary(L"setupapi.dll"), winusb = LoadSystemLibrary(L"winusb.dll");
    FARPROC *slots = reinterpret_cast<FARPROC *>(&api);
    int bound = 0;
    for (int i = 0; setupapi != nullptr && winusb != nullptr && i < FUNCTIONS; ++i)
      if ((slots[i] = GetProcAddress(i < SETUPAPI_FUNCTIONS ? setupapi : winusb, kNames[i])) != nullptr) ++bound;
    if (bound == FUNCTIONS) state = 1;
  }
  return state == 1 ? &api : nullptr;
}

// An open device: what a usb_dev_handle of this way points to.
struct Link {
  Link *next;  // the other open ones
  HANDLE file;
  WINUSB_INTERFACE_HANDLE usb;
  ULONG timeout;  // the control pipe's, as last set
};
Link *g_links;

// Allocated on the first scan: a program that never gets here (a libusb0
// dumper) carries none of it. devices grows to the most devices with the
// dumper's ids that a scan kept.
struct Way {
  struct usb_bus bus;
  struct usb_device *devices;
  int room;
};
Way *g_way;

Link *LinkOf(usb_dev_handle *handle) { return reinterpret_cast<Link *>(handle); }

// The 4 hex digits after key ("VID_") in a device path, any case; -1 without.
int HexAfter(const char *path, const char *key) {
  for (const char *p = path; *p != '\0'; ++p) {
    int k = 0;
    while (key[k] != '\0' && (p[k] & ~0x20) == key[k]) ++k;
    if (key[k] != '\0') continue;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = p[k + i];
      int digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }
  return -1;
}

}  // namespace

int UsbResultOfWinUsbError(unsigned long code) {
  switch (code) {
    case ERROR_SEM_TIMEOUT:  // the pipe's transfer timeout ran out
      return -110;
    case ERROR_GEN_FAILURE:  // the device stalled the request
      return -32;
    case ERROR_BAD_COMMAND:  // what a device that has gone away answers
    case ERROR_DEVICE_NOT_CONNECTED:
      return -19;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return -12;
    case ERROR_INVALID_PARAMETER:
      return -22;
    default:
      return -5;
  }
}

// Room for one more kept device; false when memory ran out.
static bool MakeRoom(int count) {
  if (count < g_way->room) return true;
  int room = g_way->room == 0 ? 4 : g_way->room * 2;
  void *devices = realloc(g_way->devices, (size_t)room * sizeof(struct usb_device));
  if (devices == nullptr) return false;
  g_way->devices = (struct usb_device *)devices;
  g_way->room = room;
  return true;
}

// Every USB device is looked at, however many there are: hubs, mice and
// other programs' WinUSB devices come before the dumper as often as not.
// Those without the dumper's ids in their path are passed over before
// anything is kept or asked of them.
struct usb_bus *WinUsbBusses() {
  const Api *api = Bound();
  if (api == nullptr || (g_way == nullptr && (g_way = (Way *)calloc(1, sizeof(Way))) == nullptr)) return nullptr;
  HDEVINFO set = api->getClassDevs(&kUsbDevice, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return nullptr;
  struct usb_bus *bus = &g_way->bus;
  lstrcpyA(bus->dirname, WINUSB_BUS_NAME);
  int count = 0;
  SP_DEVICE_INTERFACE_DATA item = {};
  item.cbSize = sizeof item;
  for (DWORD i = 0; api->enumInterfaces(set, nullptr, &kUsbDevice, i, &item); ++i) {
    union {
      SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
      char bytes[sizeof(DWORD) + LIBUSB_PATH_MAX];
    } path;
    path.detail.cbSize = sizeof path.detail;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    char service[16];
    // Only the dumper's ids, and only a device whose driver is WinUSB: one
    // bound to libusb0 is the other way's, and so listed already.
    if (!api->interfaceDetail(set, &item, &path.detail, sizeof path, nullptr, &device) ||
        HexAfter(path.detail.DevicePath, "VID_") != DUMPER_VENDOR_ID ||
        HexAfter(path.detail.DevicePath, "PID_") != DUMPER_PRODUCT_ID ||
        !api->registryProperty(set, &device, SPDRP_SERVICE, nullptr, (BYTE *)service, sizeof service, nullptr) ||
        lstrcmpiA(service, "WinUSB") != 0 || !MakeRoom(count))
      continue;
    struct usb_device *dev = &g_way->devices[count++];
    *dev = {};
    lstrcpynA(dev->filename, path.detail.DevicePath, sizeof dev->filename);
    dev->bus = bus;
    dev->descriptor.idVendor = DUMPER_VENDOR_ID;
    dev->descriptor.idProduct = DUMPER_PRODUCT_ID;
  }
  api->destroyList(set);
  // Linked once all are in: the array may have moved while it grew.
  for (int i = 0; i < count; ++i) g_way->devices[i].next = i + 1 < count ? &g_way->devices[i + 1] : nullptr;
  bus->devices = count > 0 ? g_way->devices : nullptr;
  return count > 0 ? bus : nullptr;
}

bool IsWinUsbDevice(const struct usb_device *dev) { return g_way != nullptr && dev->bus == &g_way->bus; }

bool IsWinUsbHandle(const usb_dev_handle *handle) {
  for (const Link *link = g_links; link != nullptr; link = link->next)
    if (link == reinterpret_cast<const Link *>(handle)) return true;
  return false;
}

// Opens the device and reads its device descriptor, which gives the
// indexes of its names; null when either fails.
usb_dev_handle *WinUsbOpen(struct usb_device *dev) {
  const Api *api = Bound();
  Link *link = (Link *)malloc(sizeof(Link));
  if (link == nullptr) return nullptr;
  HANDLE file = CreateFileA(dev->filename, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  WINUSB_INTERFACE_HANDLE usb;
  if (file == INVALID_HANDLE_VALUE || !api->initialize(file, &usb)) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    free(link);
    return nullptr;
  }
  struct usb_device_descriptor descriptor;
  ULONG got = 0;
  if (!api->getDescriptor(usb, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, (UCHAR *)&descriptor, sizeof descriptor, &got) ||
      got != sizeof descriptor) {
    api->free(usb);
    CloseHandle(file);
    free(link);
    return nullptr;
  }
  dev->descriptor = descriptor;
  *link = {g_links, file, usb, 0};
  g_links = link;
  return reinterpret_cast<usb_dev_handle *>(link);
}

int WinUsbClose(usb_dev_handle *handle) {
  Link *link = LinkOf(handle);
  Bound()->free(link->usb);
  CloseHandle(link->file);
  Link **at = &g_links;
  while (*at != link) at = &(*at)->next;
  *at = link->next;
  free(link);
  return 0;
}

// The first language of descriptor 0, then the string in it.
int WinUsbGetString(usb_dev_handle *handle, int index, char *buffer, size_t size) {
  const Api *api = Bound();
  Link *link = LinkOf(handle);
  unsigned char reply[255];
  ULONG got = 0;
  if (!api->getDescriptor(link->usb, USB_STRING_DESCRIPTOR_TYPE, 0, 0, reply, sizeof reply, &got))
    return UsbResultOfWinUsbError(GetLastError());
  if (got < 4) return -5;
  USHORT language = (USHORT)(reply[2] | reply[3] << 8);
  if (!api->getDescriptor(link->usb, USB_STRING_DESCRIPTOR_TYPE, (UCHAR)index, language, reply, sizeof reply, &got))
    return UsbResultOfWinUsbError(GetLastError());
  char text[DESCRIPTOR_TEXT_SIZE];
  DecodeStringDescriptor(reply, (int)got, text);
  lstrcpynA(buffer, text, (int)size);
  return lstrlenA(buffer);
}

int WinUsbControl(usb_dev_handle *handle, int requestType, int request, int value, int index, char *bytes,
                  int size, int timeout) {
  const Api *api = Bound();
  Link *link = LinkOf(handle);
  ULONG ms = (ULONG)timeout;
  if (link->timeout != ms) {
    if (!api->setPipePolicy(link->usb, 0, PIPE_TRANSFER_TIMEOUT, sizeof ms, &ms))
      return UsbResultOfWinUsbError(GetLastError());
    link->timeout = ms;
  }
  WINUSB_SETUP_PACKET setup = {(UCHAR)requestType, (UCHAR)request, (USHORT)value, (USHORT)index, (USHORT)size};
  ULONG got = 0;
  if (!api->controlTransfer(link->usb, setup, (PUCHAR)bytes, (ULONG)size, &got, nullptr))
    return UsbResultOfWinUsbError(GetLastError());
  return (int)got;
}
