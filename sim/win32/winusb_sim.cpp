// winusb.dll for the Windows tests, and SetupAPI's list of USB devices
// (setupapi.dll forwards its functions here): the devices of the simulated
// bus (sim_host.h), each bound to the service BRANNOX_SIM_BINDING names.
// Wine's own winusb.dll has only stubs and its SetupAPI knows no USB device,
// so the product's enumeration and transfer code runs against these.
//
// A listed device's path names a file this DLL makes in a folder of the
// process's own in %TEMP%, "usb#vid_16c0&pid_05de#simN#{a5dcbf10-...}", so
// that the program's CreateFile opens it; WinUsb_Initialize tells the
// device N from the name of the file it gets. Errors come back as the
// system error codes WinUSB sets: a timeout ERROR_SEM_TIMEOUT, a stall
// ERROR_GEN_FAILURE, a device gone ERROR_BAD_COMMAND, others ERROR_IO_DEVICE.
#include <stdio.h>
#include <string.h>
#include <windows.h>
#define _SETUPAPI_  // the functions are defined here, not imported
#include <setupapi.h>
#include <winusb.h>

#include <string>
#include <vector>

#include "sim/sim_control.h"
#include "sim/win32/sim_host.h"

namespace {

const GUID kUsbDevice = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// The bus: the simulated libusb0.dll's when it is loaded in this process
// (one bus for both DLLs, also without a state file, and its request
// observer sees these requests too), else this DLL's own (sim_host.h).
struct Bus {
  int (*device)(int, unsigned short *, unsigned short *, int *);
  int (*open)(int);
  void (*close)(int);
  int (*control)(int, int, int, int, int, unsigned char *, int);
};

int OwnDevice(int i, unsigned short *vendorId, unsigned short *productId, int *unplugged) {
  sim::Bus &bus = sim::HostBus();
  if (i < 0 || (size_t)i >= bus.size()) return -1;
  *vendorId = bus[i].config().vendorId;
  *productId = bus[i].config().productId;
  *unplugged = bus[i].unplugged();
  return 0;
}
// 1 opened, 0 refused, -1 refused as another process has it open.
int OwnOpen(int i) {
  sim::HostChange change;
  sim::Bus &bus = sim::HostBus();
  if ((size_t)i < bus.size() && sim::HeldElsewhere(bus[i])) return -1;
  if ((size_t)i >= bus.size() || !sim::HostOpen(bus[i])) return 0;
  sim::HostChanged();
  return 1;
}
void OwnClose(int i) {
  sim::HostChange change;
  sim::Bus &bus = sim::HostBus();
  if ((size_t)i < bus.size()) sim::HostClose(bus[i]);
  sim::HostChanged();
}
int OwnControl(int i, int requestType, int request, int value, int index, unsigned char *data, int size) {
  return sim::HostControl((size_t)i, (uint8_t)requestType, (uint8_t)request, (uint16_t)value, (uint16_t)index,
                          (uint16_t)size, data);
}

template <typename F>
bool Bind(HMODULE dll, const char *name, F *slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
  return *slot != nullptr;
}

const Bus &TheBus() {
  static Bus bus;
  static bool chosen = false;
  if (!chosen) {
    chosen = true;
    HMODULE libusb0 = GetModuleHandleA("libusb0.dll");
    if (libusb0 == nullptr || !Bind(libusb0, "sim_host_device", &bus.device) ||
        !Bind(libusb0, "sim_host_open", &bus.open) || !Bind(libusb0, "sim_host_close", &bus.close) ||
        !Bind(libusb0, "sim_host_control", &bus.control))
      bus = {OwnDevice, OwnOpen, OwnClose, OwnControl};
  }
  return bus;
}

// An HDEVINFO: the devices listed, by bus index.
struct Listing {
  std::vector<size_t> devices;
};

// A WINUSB_INTERFACE_HANDLE.
struct Interface {
  size_t device;
  ULONG timeout;  // the control pipe's transfer timeout, 0 until set
};

DWORD g_failNext = 0;      // sim_winusb_fail_next
ULONG g_lastTimeout = 0;   // sim_winusb_control_timeout

// The files the listed paths name, removed when the process ends.
struct Files {
  std::string folder;
  std::vector<std::string> made;
  ~Files() {
    for (const std::string &path : made) DeleteFileA(path.c_str());
    if (!folder.empty()) RemoveDirectoryA(folder.c_str());
  }
};
Files g_files;

std::string PathOf(size_t i) {
  if (g_files.folder.empty()) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    g_files.folder = std::string(temp) + "brannox-winusb-sim-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(g_files.folder.c_str(), nullptr);
  }
  unsigned short vendorId = 0, productId = 0;
  int unplugged;
  TheBus().device((int)i, &vendorId, &productId, &unplugged);
  char name[128];
  snprintf(name, sizeof name, "\\usb#vid_%04x&pid_%04x#sim%u#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", vendorId,
           productId, (unsigned)i);
  std::string path = g_files.folder + name;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    g_files.made.push_back(path);
  }
  return path;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

DWORD ErrorOf(int result) {
  switch (result) {
    case sim::ERR_TIMEDOUT:
      return ERROR_SEM_TIMEOUT;
    case sim::ERR_PIPE:
      return ERROR_GEN_FAILURE;
    case sim::ERR_NODEV:
      return ERROR_BAD_COMMAND;
    default:
      return ERROR_IO_DEVICE;
  }
}

// The device a listed interface or device entry stands for.
bool Entry(HDEVINFO set, ULONG_PTR reserved, size_t *device) {
  Listing *listing = reinterpret_cast<Listing *>(set);
  if (set == nullptr || set == INVALID_HANDLE_VALUE || reserved >= listing->devices.size()) return false;
  *device = listing->devices[reserved];
  return true;
}

}  // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *classGuid, PCSTR, HWND, DWORD flags) {
  Listing *listing = new Listing;
  // Only the USB device interface class is known here; present devices only.
  if (classGuid != nullptr && IsEqualGUID(*classGuid, kUsbDevice) && (flags & DIGCF_DEVICEINTERFACE)) {
    unsigned short vendorId, productId;
    int unplugged;
    for (int i = 0; TheBus().device(i, &vendorId, &productId, &unplugged) == 0; ++i)
      if (!unplugged) listing->devices.push_back((size_t)i);
  }
  return reinterpret_cast<HDEVINFO>(listing);
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID *classGuid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
  if (data == nullptr || data->cbSize != sizeof *data) return Fail(ERROR_INVALID_USER_BUFFER);
  size_t device;
  if (!Entry(set, index, &device)) return Fail(ERROR_NO_MORE_ITEMS);
  data->InterfaceClassGuid = *classGuid;
  data->Flags = SPINT_ACTIVE;
  data->Reserved = index;
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA info) {
  size_t device;
  if (data == nullptr || !Entry(set, data->Reserved, &device)) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = PathOf(device);
  DWORD needed = (DWORD)(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (required != nullptr) *required = needed;
  if (detail == nullptr || size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (detail->cbSize != sizeof *detail) return Fail(ERROR_INVALID_USER_BUFFER);
  if (info != nullptr) {
    if (info->cbSize != sizeof *info) return Fail(ERROR_INVALID_USER_BUFFER);
    info->DevInst = (DWORD)device + 1;
    info->Reserved = data->Reserved;
  }
  memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA info, DWORD property, PDWORD type,
                                              PBYTE buffer, DWORD size, PDWORD required) {
  size_t device;
  if (info == nullptr || info->cbSize != sizeof *info || !Entry(set, info->Reserved, &device))
    return Fail(ERROR_INVALID_PARAMETER);
  if (property != SPDRP_SERVICE) return Fail(ERROR_INVALID_DATA);
  std::string service = sim::HostBinding(device);
  if (type != nullptr) *type = REG_SZ;
  if (required != nullptr) *required = (DWORD)service.size() + 1;
  if (buffer == nullptr || size < service.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
  memcpy(buffer, service.c_str(), service.size() + 1);
  return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  delete reinterpret_cast<Listing *>(set);
  return TRUE;
}

// A device that is listed, bound to WinUSB and not configured to refuse.
BOOL WINAPI WinUsb_Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE handle) {
  char path[MAX_PATH * 2];
  DWORD n = GetFinalPathNameByHandleA(file, path, sizeof path, 0);
  const char *at = n > 0 && n < sizeof path ? strstr(path, "#sim") : nullptr;
  if (at == nullptr) return Fail(ERROR_INVALID_HANDLE);
  size_t device = strtoul(at + 4, nullptr, 10);
  if (!sim::BoundTo(device, "WinUSB")) return Fail(ERROR_INVALID_FUNCTION);
  // Another program has the device (sim_host.cpp): the real driver refuses
  // the second program's CreateFile already, with ERROR_ACCESS_DENIED; the
  // product handles both failures alike, and this is where the simulation
  // can tell the device.
  switch (TheBus().open((int)device)) {
    case 1:
      break;
    case -1:
      return Fail(ERROR_ACCESS_DENIED);
    default:
      return Fail(ERROR_GEN_FAILURE);
  }
  *handle = new Interface{device, 0};
  return TRUE;
}

BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE handle) {
  Interface *usb = static_cast<Interface *>(handle);
  if (usb == nullptr) return Fail(ERROR_INVALID_HANDLE);
  TheBus().close((int)usb->device);
  delete usb;
  return TRUE;
}

BOOL WINAPI WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE handle, UCHAR type, UCHAR index, USHORT language,
                                 PUCHAR buffer, ULONG size, PULONG got) {
  Interface *usb = static_cast<Interface *>(handle);
  if (usb == nullptr || got == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  int result = TheBus().control((int)usb->device, 0x80, 6, type << 8 | index, language, buffer,
                                size > 0xFFFF ? 0xFFFF : (int)size);
  if (result < 0) return Fail(ErrorOf(result));
  *got = (ULONG)result;
  return TRUE;
}

BOOL WINAPI WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe, ULONG policy, ULONG size,
                                 PVOID value) {
  Interface *usb = static_cast<Interface *>(handle);
  if (usb == nullptr || pipe != 0 || policy != PIPE_TRANSFER_TIMEOUT || size != sizeof(ULONG) || value == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  usb->timeout = *static_cast<ULONG *>(value);
  return TRUE;
}

// The simulator answers at once; the timeout in force is noted for the tests.
BOOL WINAPI WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE handle, WINUSB_SETUP_PACKET setup, PUCHAR buffer,
                                   ULONG size, PULONG got, LPOVERLAPPED overlapped) {
  Interface *usb = static_cast<Interface *>(handle);
  if (usb == nullptr || overlapped != nullptr || size < setup.Length || (setup.Length > 0 && buffer == nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  g_lastTimeout = usb->timeout;
  if (g_failNext != 0) {
    DWORD code = g_failNext;
    g_failNext = 0;
    return Fail(code);
  }
  int result = TheBus().control((int)usb->device, setup.RequestType, setup.Request, setup.Value, setup.Index,
                                buffer, setup.Length);
  if (result < 0) return Fail(ErrorOf(result));
  if (got != nullptr) *got = (ULONG)result;
  return TRUE;
}

void sim_winusb_fail_next(unsigned long code) { g_failNext = code; }

unsigned long sim_winusb_control_timeout(void) { return g_lastTimeout; }

}  // extern "C"
