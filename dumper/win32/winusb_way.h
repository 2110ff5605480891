// The second way to the dumper on Windows: a device bound to WinUSB, reached
// through the system's winusb.dll (winusb_way.cpp). The libusb 0.1 functions
// of libusb0_loader.cpp hand this way's devices and handles over to it, so
// the code above sees one kind of device and handle for both ways.
#pragma once

#include "dumper/usb_api.h"

// The devices bound to WinUSB that have the dumper's ids (their name
// indexes are known once opened), as one bus named WINUSB_BUS_NAME; null
// when there is none or winusb.dll or setupapi.dll is missing. Each call
// scans afresh; the devices of the scan before are gone then.
struct usb_bus *WinUsbBusses();
#define WINUSB_BUS_NAME "WinUSB"

bool IsWinUsbDevice(const struct usb_device *dev);
bool IsWinUsbHandle(const usb_dev_handle *handle);

// As libusb 0.1's functions of the same names.
usb_dev_handle *WinUsbOpen(struct usb_device *dev);
int WinUsbClose(usb_dev_handle *handle);
int WinUsbGetString(usb_dev_handle *handle, int index, char *buffer, size_t size);
int WinUsbControl(usb_dev_handle *handle, int requestType, int request, int value, int index, char *bytes,
                  int size, int timeout);

// The libusb-style result of a WinUSB call that failed with this system
// error code (GetLastError): -110 timeout, -32 stall, -19 no device, ...
int UsbResultOfWinUsbError(unsigned long code);
