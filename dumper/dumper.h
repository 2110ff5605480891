// The dumper link: finds the cartridge dumper on the USB and wraps its three
// vendor requests. Plain functions over libusb 0.1; results are libusb's own
// values (a count or a negative error), meaning is given by the callers.
#pragma once

#include "dumper/dumper_settings.h"
#include "dumper/usb_api.h"

// Shared constants of the save transfer.
enum {
  SAVE_BASE_ADDRESS = 0x6000,   // cartridge address of the first save byte
  SAVE_SIZE = 0x2000,           // bytes of save memory and of a .sav file
  TRANSFER_CHUNK = 256,         // largest data stage of one memory request
  TRANSFER_TIMEOUT_MS = 4000,   // every vendor request
  DESCRIPTOR_TIMEOUT_MS = 5000, // the direct string-descriptor request
};

// Identity of the dumper. Its ids are a pair that many hobby devices share,
// so the two name strings are what really tells the dumper apart.
enum {
  DUMPER_VENDOR_ID = 0x16C0,
  DUMPER_PRODUCT_ID = 0x05DE,
};
// DUMPER_MANUFACTURER_PATTERN comes from the build (dumper_settings.h): the
// firmware reports a domain name there, so the default takes any name with a
// dot in it; a builder who knows the exact string can pin it.
#define DUMPER_PRODUCT_PATTERN "kazzo"

typedef int DumperStatus;
enum {
  DUMPER_OK = 0,
  DUMPER_ACCESS_ERROR = 1,  // last rejected candidate could not be opened or read
  DUMPER_NOT_FOUND = 3,     // no candidate, or the last one had the wrong names
};

// Vendor requests (endpoint 0, recipient device).
enum {
  REQ_START = 1,
  REQ_READ_MEMORY = 3,
  REQ_WRITE_MEMORY = 5,
};
enum {
  REQ_TYPE_VENDOR_OUT = 0x40,
  REQ_TYPE_VENDOR_IN = 0xC0,
};
// XORed into every written byte; the firmware removes it again. Set by the
// build (BRANNOX_WRITE_MASK), as it must match the dumper's firmware.
const unsigned char WRITE_MASK = DUMPER_WRITE_MASK_VALUE;

enum { DESCRIPTOR_TEXT_SIZE = 256 };  // 255 characters and the NUL

// Shell-style wildcard match: 1 match, 0 mismatch, -1 text ran out first.
int MatchNamePattern(const char *text, const char *pattern);

// String descriptor `index` as 8-bit text in buffer (DESCRIPTOR_TEXT_SIZE
// bytes). Returns its length or a negative libusb error.
int ReadStringAscii(usb_dev_handle *handle, int index, char *buffer);

// The text of a string-descriptor reply of `received` bytes as it came off
// the wire (any bytes): UTF-16LE units with a zero high byte give their low
// byte, others '?'; a reply of another type, or shorter than 2 bytes, gives
// the empty text. text holds DESCRIPTOR_TEXT_SIZE bytes. Returns the length.
int DecodeStringDescriptor(const unsigned char *reply, int received, char *text);

// What the search made of one device with the right ids, for a caller that
// tells its user why a device was or was not taken.
struct DumperCandidate {
  const char *bus;     // libusb's names of its bus and of the device
  const char *device;
  DumperStatus status; // DUMPER_OK: taken; otherwise why it was turned down
  int error;           // the libusb error of a failed string read, else 0
  char manufacturer[DESCRIPTOR_TEXT_SIZE];  // the names read so far ("" before)
  char product[DESCRIPTOR_TEXT_SIZE];
};
typedef void (*DumperCandidateFn)(const DumperCandidate &candidate, void *context);

// Scans all buses for a device with these ids (0: any) whose manufacturer and
// product strings match the patterns (null: any). On DUMPER_OK the open
// handle is stored in *handle and belongs to the caller. When report is
// given it hears of every device with the right ids that was looked at.
DumperStatus FindDumper(usb_dev_handle **handle, int vendorId, int productId,
                        const char *manufacturerPattern, const char *productPattern,
                        DumperCandidateFn report = nullptr, void *context = nullptr);

// FindDumper with the dumper's identity; says nothing itself.
DumperStatus OpenDumper(usb_dev_handle **handle, DumperCandidateFn report = nullptr,
                        void *context = nullptr);

// 0 when the USB library is there to be asked, else the system's error code
// from loading it: on Windows libusb0.dll is bound at run time and may be
// missing or not be libusb-win32's (ERROR_PROC_NOT_FOUND when it lacks a
// function); on Linux the library is linked in, and this is always 0.
long UsbLibraryError();

// Called first thing in each program: on Windows every DLL loaded later by
// name is then looked for in the system folder only, where the system can
// be told so (SetDefaultDllDirectories); nothing elsewhere.
void UseSystemLibrariesOnly();

// The devices of the second way to the dumper, scanned afresh, which
// FindDumper looks at after libusb's own buses: on Windows those bound to
// WinUSB (one bus), none elsewhere. Their handles work with the same usb_
// functions.
struct usb_bus *UsbSecondWayBusses();

// The way a candidate on this bus is reached, for the user: "WinUSB" or
// "libusb-win32" on Windows; "" where libusb is the only way.
const char *UsbWayName(const char *bus);

// The dumper's open handle, or null after one line on stderr.
usb_dev_handle *ConnectDumper();

// The one open dumper of this process, which the requests below go to. The
// save layer connects it for a command and closes it at the command's end;
// null between commands.
extern usb_dev_handle *g_dumper;

// Requests to the dumper held in g_dumper.
bool SendStartRequest();
int ReadCartridgeMemory(int address, unsigned char *buffer, int n);
// Hears of every memory chunk that crossed in full, for a progress display.
struct TransferProgress {
  void (*chunkDone)(int bytes, void *context);
  void *context;
};

// Writes from SAVE_BASE_ADDRESS on in TRANSFER_CHUNK pieces, each masked in
// a copy; returns the bytes accepted in whole chunks.
int WriteCartridgeMemory(int length, const unsigned char *data,
                         const TransferProgress *progress = nullptr);
