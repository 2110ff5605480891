// The part of libusb-win32's libusb0.dll that Brannox uses, declared to the
// DLL's binary layout: byte-packed structures, 512-byte path arrays, cdecl
// exports with undecorated names. The functions below are ours: they load
// libusb0.dll on first use and forward to it (libusb0_loader.cpp).
#pragma once

#include <stddef.h>

#define LIBUSB_PATH_MAX 512

#pragma pack(push, 1)

struct usb_device_descriptor {
  unsigned char bLength;
  unsigned char bDescriptorType;
  unsigned short bcdUSB;
  unsigned char bDeviceClass;
  unsigned char bDeviceSubClass;
  unsigned char bDeviceProtocol;
  unsigned char bMaxPacketSize0;
  unsigned short idVendor;
  unsigned short idProduct;
  unsigned short bcdDevice;
  unsigned char iManufacturer;
  unsigned char iProduct;
  unsigned char iSerialNumber;
  unsigned char bNumConfigurations;
};

struct usb_config_descriptor;  // never looked into
struct usb_bus;

struct usb_device {
  struct usb_device *next, *prev;
  char filename[LIBUSB_PATH_MAX];
  struct usb_bus *bus;
  struct usb_device_descriptor descriptor;
  struct usb_config_descriptor *config;
  void *dev;
  unsigned char devnum;
  unsigned char num_children;
  struct usb_device **children;
};

struct usb_bus {
  struct usb_bus *next, *prev;
  char dirname[LIBUSB_PATH_MAX];
  struct usb_device *devices;
  unsigned long location;
  struct usb_device *root_dev;
};

#pragma pack(pop)

struct usb_dev_handle;
typedef struct usb_dev_handle usb_dev_handle;

// The layout libusb0.dll was built with; a mismatch here would read garbage ids.
static_assert(sizeof(struct usb_device_descriptor) == 18, "device descriptor is 18 bytes");
static_assert(offsetof(struct usb_device, descriptor) == LIBUSB_PATH_MAX + 3 * sizeof(void *),
              "descriptor follows next, prev, filename[512] and bus");
static_assert(offsetof(struct usb_bus, devices) == LIBUSB_PATH_MAX + 2 * sizeof(void *),
              "devices follows next, prev and dirname[512]");
static_assert(sizeof(void *) != 4 || offsetof(struct usb_device, descriptor) == 524, "32-bit device layout");
static_assert(sizeof(void *) != 4 || offsetof(struct usb_bus, devices) == 520, "32-bit bus layout");
static_assert(sizeof(void *) != 8 || offsetof(struct usb_device, descriptor) == 536, "64-bit device layout");
static_assert(sizeof(void *) != 8 || offsetof(struct usb_bus, devices) == 528, "64-bit bus layout");

extern "C" {
void usb_init(void);
int usb_find_busses(void);
int usb_find_devices(void);
struct usb_bus *usb_get_busses(void);
usb_dev_handle *usb_open(struct usb_device *dev);
int usb_close(usb_dev_handle *dev);
int usb_get_string_simple(usb_dev_handle *dev, int index, char *buf, size_t buflen);
int usb_control_msg(usb_dev_handle *dev, int requesttype, int request, int value, int index,
                    char *bytes, int size, int timeout);
}
