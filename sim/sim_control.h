/* Control of the simulated libusb0.dll (target libusb0_sim), for tests.
 *
 * The DLL exports the libusb 0.1 functions Brannox binds to and serves them
 * from simulated dumpers (sim/dumper_model.h). Without configuration it holds
 * one healthy dumper whose save memory reads as rows of "BRANNOX SAVE 6000 "
 * text and counting bytes: that is what a demo run of Brannox.exe sees.
 *
 * The tests' runs put it into the Wine prefix's system folder, where Brannox
 * looks for libusb0.dll (scripts/sim-dlls.sh). In the same process:
 * LoadSystemLibrary(L"libusb0.dll") (dumper/win32/system_library.h: the
 * loader in Brannox has already loaded it, or will load the same module)
 * and GetProcAddress
 * the sim_ functions below; the typedefs at the end help with that.
 *
 * Across processes: set the environment variable BRANNOX_SIM_STATE to a file
 * path before the process that loads the DLL starts. On its first call the
 * DLL reads the bus from that file (and creates the file with the default
 * dumper if it does not exist); before every call it reads it again, and
 * after every call that changes something (a request, an open or close, any
 * sim_ call that changes the bus) it writes the whole bus back. Each such
 * read-change-write holds an exclusive lock for the file (a named mutex,
 * sim::StateFileLock), so several processes can use one dumper at once;
 * each request in the log carries the id of the process that sent it. So a driver
 * can prepare the file, start Brannox.exe with the variable set, and read
 * memory and request log afterwards - with sim/sim_state.h (static library
 * sim_state: sim::LoadState / sim::SaveState on a sim::Bus) or with the
 * sim_ functions of its own copy of the DLL, run with the same variable.
 *
 * State file: UTF-8 text, one "key value" item per line; empty lines and
 * lines starting with '#' are skipped. Numbers are decimal unless marked hex.
 *   brannox-sim-state 1             first line
 *   device                          starts the next device, in scan order
 *   vendor-id 16c0                  hex; default 16c0
 *   product-id 05de                 hex; default 05de
 *   manufacturer-index 1            0: the device has no manufacturer string
 *   product-index 2                 0: no product string
 *   manufacturer dumper.example     rest of the line, UTF-8, may be empty
 *   product kazzo                   rest of the line, UTF-8
 *   product-descriptor 0603610162000 optional, hex: raw bytes served as the
 *                                   product string descriptor instead
 *   save-writable 1                 0: a cartridge without save memory
 *   open-fails 0                    1: usb_open fails for this device
 *   string-fault none               none | all | language-list
 *   fault none                      none | fail | stall | timeout | short | unplug
 *                                   | corrupt
 *   fault-at 0                      the fault hits vendor request number N
 *                                   (1-based, vendor requests only; 0 never)
 *   fault-again-at 0                a second request that meets a fault (0 none)
 *   fault-again none                its kind, as for fault; none: fault's own
 *   fault-third-at 0                a third (0 none)
 *   fault-third none                its kind, as for fault-again
 *   short-count 0                   bytes that cross the wire for "short"
 *   unplugged 0                     1: gone; no longer listed, requests -19
 *   vendor-requests 0               vendor requests received so far
 *   opens 0                         successful usb_open calls so far
 *   closes 0                        usb_close calls so far
 *   held-by 812 133... 1            the process that has the device open:
 *                                   its id, its start time (a FILETIME) and
 *                                   its open handles; absent: nobody. Another
 *                                   process's usb_open or WinUsb_Initialize
 *                                   is refused while that process runs
 *   save 6000 <64 hex digits>       32 bytes of save memory from that
 *                                   address; 256 such lines per device
 *                                   (missing ones keep the default content)
 *   request c0 03 6000 0000 0100 256 <hex or ->
 *                                   one line per control request received, in
 *                                   order: bmRequestType bRequest wValue
 *                                   wIndex wLength (hex), result (byte count
 *                                   or negative Linux errno), data (OUT: the
 *                                   bytes that arrived, all that was offered
 *                                   when it failed; IN: the bytes sent back),
 *                                   then optionally the id of the process
 *                                   that sent it (decimal)
 * Keys missing from a device keep their defaults.
 *
 * Errors are negative Linux errno values: -5 I/O, -9 bad handle, -19 no
 * device, -32 stall, -110 timeout.
 *
 * The WinUSB way (win32/winusb_sim.cpp): the simulated winusb.dll, and a
 * setupapi.dll that forwards to it, serve the same bus (and so the same state
 * file). Which driver Windows has bound each device to is machine state, not
 * the dumper's: the environment variable BRANNOX_SIM_BINDING holds one
 * service name per device in bus order, comma-separated ("libusb0",
 * "WinUSB", or another name; missing or empty: "libusb0"). libusb0.dll lists
 * only the devices bound to libusb0; SetupAPI lists every device plugged in,
 * with its service, and winusb.dll opens only those bound to WinUSB. Where
 * the simulated libusb0.dll is loaded in the same process, winusb.dll uses
 * its bus (through its sim_host_ exports), so the sim_ functions and the
 * request observer below cover both ways, also without a state file.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SIM_FAULT_NONE,
  SIM_FAULT_FAIL,     /* -5, nothing done */
  SIM_FAULT_STALL,    /* -32, nothing done */
  SIM_FAULT_TIMEOUT,  /* -110, nothing done */
  SIM_FAULT_SHORT,    /* only short_count bytes of the data stage cross */
  SIM_FAULT_UNPLUG,   /* the device goes away: -19 from then on */
  SIM_FAULT_CORRUPT,  /* answered in full, but byte length / 2 of the data
                         is inverted: in the reply of a read, in what is
                         stored for a write */
};

enum {
  SIM_STRINGS_OK,
  SIM_STRINGS_FAIL,                /* every string descriptor request stalls */
  SIM_STRINGS_FAIL_LANGUAGE_LIST,  /* only index 0 stalls */
};

struct sim_device_config {
  unsigned short vendor_id;
  unsigned short product_id;
  const char *manufacturer; /* UTF-8 */
  const char *product;      /* UTF-8 */
  unsigned char manufacturer_index;
  unsigned char product_index;
  int save_writable;
  int open_fails;
  int string_fault; /* SIM_STRINGS_ */
  int fault;        /* SIM_FAULT_ */
  int fault_at;
  int short_count;
  int fault_again_at;  /* a second request that meets a fault; 0 none */
  int fault_again;     /* its kind, SIM_FAULT_; SIM_FAULT_NONE: fault's own */
  int fault_third_at;  /* a third; 0 none */
  int fault_third;     /* its kind, as fault_again's */
};

struct sim_request {
  unsigned char request_type;
  unsigned char request;
  unsigned short value;
  unsigned short index;
  unsigned short length;
  int result;
  int data_size;
  unsigned char data[256];
};

/* A healthy dumper: 16c0:05de, the dumper's manufacturer and "kazzo" at
   indexes 1 and 2, writable save memory, no faults. */
void sim_default_config(struct sim_device_config *config);

/* Takes every device off the bus. */
void sim_reset(void);
/* Puts a device on the bus behind the others; returns its index. */
int sim_add_device(const struct sim_device_config *config);
/* Changes a device's identity and faults; memory, log and counters stay. */
int sim_set_config(int device, const struct sim_device_config *config);
int sim_device_count(void);

/* The 8192 bytes at 0x6000. Return the bytes copied, or -1 for no such device. */
int sim_set_save(int device, const unsigned char *bytes, int size);
int sim_get_save(int device, unsigned char *bytes, int size);

/* The device's request log. sim_get_request returns 0, or -1 when out of range. */
int sim_log_size(int device);
int sim_get_request(int device, int i, struct sim_request *request);
void sim_clear_log(int device);

/* Vendor requests received, successful opens and closes; -1 for no such device. */
int sim_vendor_requests(int device);
int sim_opens(int device);
int sim_closes(int device);

/* Pulls the device out: open handles get -19, scans no longer list it. */
int sim_unplug(int device);

/* Calls observer(context) as each control request reaches the simulator, on
   the caller's thread, before it is answered; null stops it. In-process
   only: the state file does not carry it. */
typedef void (*sim_request_observer)(void *context);
void sim_observe_requests(sim_request_observer observer, void *context);

/* Exported by the simulated winusb.dll, in-process only: the next
   WinUsb_ControlTransfer fails with this system error code without reaching
   the device; and the control pipe's transfer timeout (ms) in force at the
   last WinUsb_ControlTransfer, 0 when none was set. */
void sim_winusb_fail_next(unsigned long code);
unsigned long sim_winusb_control_timeout(void);
typedef void (*sim_winusb_fail_next_fn)(unsigned long);
typedef unsigned long (*sim_winusb_control_timeout_fn)(void);

typedef void (*sim_default_config_fn)(struct sim_device_config *);
typedef void (*sim_reset_fn)(void);
typedef int (*sim_add_device_fn)(const struct sim_device_config *);
typedef int (*sim_set_config_fn)(int, const struct sim_device_config *);
typedef int (*sim_device_count_fn)(void);
typedef int (*sim_set_save_fn)(int, const unsigned char *, int);
typedef int (*sim_get_save_fn)(int, unsigned char *, int);
typedef int (*sim_log_size_fn)(int);
typedef int (*sim_get_request_fn)(int, int, struct sim_request *);
typedef void (*sim_clear_log_fn)(int);
typedef int (*sim_counter_fn)(int); /* sim_vendor_requests, sim_opens, sim_closes */
typedef int (*sim_unplug_fn)(int);
typedef void (*sim_observe_requests_fn)(sim_request_observer, void *);

#ifdef __cplusplus
}
#endif
