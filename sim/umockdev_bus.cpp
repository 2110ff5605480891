#include "sim/umockdev_bus.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <glib/gstdio.h>
#include <linux/usbdevice_fs.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <usb.h>

#include <algorithm>
#include <atomic>

namespace sim {

// ---------------------------------------------------------------------------
// Who holds a device node open. libusb 0.1 calls open() and close() on the
// node itself, so the test executable puts its own open/close in front of
// libc's (and of umockdev's preload, which they call on to) and notes the
// descriptors of our nodes. Lock-free tables: close() comes from every thread
// and also while the process exits.
namespace {

enum { MAX_FDS = 4096, MAX_NODES = 1000, MAX_DEVICES = 64 };
const char NODE_PREFIX[] = "/dev/bus/usb/001/";

std::atomic<int> g_nodeDevice[MAX_NODES];  // node number -> device index + 1
std::atomic<int> g_fdDevice[MAX_FDS];      // fd -> device index + 1
std::atomic<int> g_openFds[MAX_DEVICES];

void NoteOpen(const char *path, int fd) {
  if (fd < 0 || fd >= MAX_FDS || strncmp(path, NODE_PREFIX, sizeof NODE_PREFIX - 1) != 0) return;
  int number = atoi(path + sizeof NODE_PREFIX - 1);
  if (number <= 0 || number >= MAX_NODES) return;
  int device = g_nodeDevice[number].load();
  if (device == 0) return;
  g_fdDevice[fd] = device;
  ++g_openFds[device - 1];
}

void NoteClose(int fd) {
  if (fd < 0 || fd >= MAX_FDS) return;
  int device = g_fdDevice[fd].exchange(0);
  if (device != 0) --g_openFds[device - 1];
}

template <typename F>
F Next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {
// Opens through the next definition of `name` and notes the descriptor.
int NotedOpen(const char *name, const char *path, int flags, va_list ap) {
  auto next = Next<int (*)(const char *, int, ...)>(name);
  int fd = next(path, flags, va_arg(ap, int));
  NoteOpen(path, fd);
  return fd;
}
}  // namespace
}  // namespace sim

extern "C" int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = sim::NotedOpen("open", path, flags, ap);
  va_end(ap);
  return fd;
}

extern "C" int open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = sim::NotedOpen("open64", path, flags, ap);
  va_end(ap);
  return fd;
}

extern "C" int close(int fd) {
  static auto next = sim::Next<int (*)(int)>("close");
  sim::NoteClose(fd);
  return next(fd);
}

namespace sim {

struct UmockdevBus::Node {
  UmockdevBus *owner;
  size_t index;
  int number;  // the file name under 001/, and the devnum
  UMockdevIoctlBase *handler = nullptr;
  std::atomic<int> scans{0};
};

static std::string Hex(const std::vector<uint8_t> &bytes) {
  std::string hex;
  char two[3];
  for (uint8_t b : bytes) {
    snprintf(two, sizeof two, "%02X", b);  // umockdev wants upper case
    hex += two;
  }
  return hex;
}

UmockdevBus::UmockdevBus(const std::vector<DeviceConfig> &devices) {
  for (const DeviceConfig &c : devices) bus_.Add(c);
  Start();
  if (error_.empty()) PlugAll();
}

UmockdevBus::UmockdevBus(NoBus) {
  Start();
  // An entry that is no bus, so libusb settles on this folder instead of
  // looking for the machine's own.
  if (error_.empty()) {
    g_mkdir_with_parents((root_ + "/dev/bus/usb").c_str(), 0755);
    g_file_set_contents((root_ + "/dev/bus/usb/devices").c_str(), "", 0, nullptr);
  }
}

void UmockdevBus::Start() {
  unsetenv("USB_DEVFS_PATH");  // would take priority over the testbed's /dev/bus/usb
  testbed_ = umockdev_testbed_new();
  gchar *root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
  if (!umockdev_in_mock_environment())
    error_ = "not in a umockdev environment: run with LD_PRELOAD=libumockdev-preload.so.0";
}

std::string UmockdevBus::NodePath(size_t i) const {
  char path[64];
  snprintf(path, sizeof path, "%s%03d", NODE_PREFIX, nodes_[i]->number);
  return path;
}

void UmockdevBus::PlugAll() {
  // The bus folder exists even without devices, or libusb would fall back to
  // the machine's real buses.
  g_mkdir_with_parents((root_ + "/dev/bus/usb/001").c_str(), 0755);
  std::vector<uint8_t> placeholder = bus_.size() ? bus_[0].Descriptors() : std::vector<uint8_t>();
  for (size_t i = 0; i < bus_.size(); ++i) {
    char text[512];
    snprintf(text, sizeof text, "P: /devices/usb1/1-%zu\nN: bus/usb/001/%03zu=%s\nE: SUBSYSTEM=usb\n",
             i + 1, i + 2, Hex(placeholder).c_str());
    GError *err = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, text, &err)) {
      error_ = std::string("umockdev: ") + err->message;
      g_error_free(err);
      return;
    }
  }

  // libusb lists a bus's devices in the order readdir gives their nodes, and
  // that order is the file system's own. So read it, and hand the devices out
  // to the nodes in it.
  std::vector<int> numbers;
  std::string dir = root_ + "/dev/bus/usb/001";
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      int n = atoi(e->d_name);
      if (strlen(e->d_name) == 3 && n >= 2 && n < (int)bus_.size() + 2) numbers.push_back(n);
    }
    closedir(d);
  }
  if (numbers.size() != bus_.size()) {
    error_ = "device nodes missing in " + dir;
    return;
  }
  for (size_t i = 0; i < bus_.size(); ++i) {
    Node *node = new Node{this, i, numbers[i]};
    nodes_.push_back(node);
    g_nodeDevice[node->number] = (int)i + 1;
    // Same length for every device: rewritten in place, the node keeps its
    // directory slot.
    std::vector<uint8_t> bytes = bus_[i].Descriptors();
    std::string file = root_ + NodePath(i);
    FILE *f = fopen(file.c_str(), "r+b");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) error_ = "cannot write " + file;
    if (f) fclose(f);

    node->handler = umockdev_ioctl_base_new();
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(HandleIoctl), node);
    GError *err = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, NodePath(i).c_str(), node->handler, &err)) {
      error_ = std::string("umockdev: ") + err->message;
      g_error_free(err);
    }
  }
  if (!error_.empty()) return;

  // Check with libusb itself, which keeps this list for the whole process.
  usb_init();
  usb_find_busses();
  usb_find_devices();
  std::vector<int> listed = ListedDevices(), wanted;
  for (size_t i = 0; i < bus_.size(); ++i) wanted.push_back((int)i);
  if (listed != wanted) {
    error_ = "libusb lists the devices as";
    for (int i : listed) error_ += " " + std::to_string(i);
  }
}

UmockdevBus::~UmockdevBus() {
  for (Node *node : nodes_) {
    if (node->handler) umockdev_testbed_detach_ioctl(testbed_, NodePath(node->index).c_str(), nullptr);
  }
  for (Node *node : nodes_) {
    g_nodeDevice[node->number] = 0;
    if (node->handler) g_object_unref(node->handler);
    delete node;
  }
  if (testbed_) g_object_unref(testbed_);  // removes the /tmp/umockdev.* tree
}

int UmockdevBus::HandleIoctl(void *, void *clientPointer, Node *node) {
  UMockdevIoctlClient *client = (UMockdevIoctlClient *)clientPointer;
  Device &device = node->owner->bus_[node->index];
  unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  GError *err = nullptr;

  if (request == USBDEVFS_CONNECTINFO) {
    ++node->scans;
    UMockdevIoctlData *info = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), &err);
    if (info == nullptr) {
      g_clear_error(&err);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return TRUE;
    }
    usbdevfs_connectinfo *ci = (usbdevfs_connectinfo *)info->data;
    ci->devnum = node->number;
    ci->slow = 1;
    umockdev_ioctl_data_unref(info);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  if (request != USBDEVFS_CONTROL) {
    umockdev_ioctl_client_complete(client, -1, ENOSYS);
    return TRUE;
  }

  // libusb 0.1.12's usb_open hands out a handle even when open() fails, and
  // then every transfer on it fails with EBADF. The node has to open for the
  // scan, and a scan's open cannot be told from usb_open's, so the device
  // that "cannot be opened" answers its transfers exactly like that handle:
  // EBADF, without the request reaching the device.
  if (device.config().openFails) {
    umockdev_ioctl_client_complete(client, -1, EBADF);
    return TRUE;
  }

  UMockdevIoctlData *ctrl = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), &err);
  if (ctrl == nullptr) {
    g_clear_error(&err);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return TRUE;
  }
  usbdevfs_ctrltransfer t = *(usbdevfs_ctrltransfer *)ctrl->data;
  UMockdevIoctlData *data = nullptr;
  std::vector<uint8_t> buffer(t.wLength);
  if (t.wLength > 0) {
    data = umockdev_ioctl_data_resolve(ctrl, G_STRUCT_OFFSET(usbdevfs_ctrltransfer, data), t.wLength, &err);
    if (data == nullptr) {
      g_clear_error(&err);
      umockdev_ioctl_data_unref(ctrl);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return TRUE;
    }
    memcpy(buffer.data(), data->data, t.wLength);
  }
  RequestHooks *hooks = node->owner->hooks_;
  if (hooks) hooks->Before(node->index, device);
  int result = device.Control(t.bRequestType, t.bRequest, t.wValue, t.wIndex, t.wLength, buffer.data());
  if (hooks) hooks->After(node->index, device);
  if (data != nullptr && (t.bRequestType & 0x80) && result > 0) memcpy(data->data, buffer.data(), result);
  if (data) umockdev_ioctl_data_unref(data);
  umockdev_ioctl_data_unref(ctrl);
  // An unplug fault takes the node away too.
  if (device.unplugged()) g_unlink((node->owner->root_ + node->owner->NodePath(node->index)).c_str());
  if (result < 0)
    umockdev_ioctl_client_complete(client, -1, -result);
  else
    umockdev_ioctl_client_complete(client, result, 0);
  return TRUE;
}

void UmockdevBus::Unplug(size_t i) {
  bus_[i].Unplug();
  g_unlink((root_ + NodePath(i)).c_str());
}

void UmockdevBus::Replug(size_t i) {
  std::string file = root_ + NodePath(i);
  if (g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return;
  std::vector<uint8_t> bytes = bus_[i].Descriptors();
  g_file_set_contents(file.c_str(), (const char *)bytes.data(), (gssize)bytes.size(), nullptr);
}

int UmockdevBus::OpenHandles(size_t i) const { return g_openFds[i].load(); }

int UmockdevBus::Scans(size_t i) const { return nodes_[i]->scans.load(); }

std::vector<int> UmockdevBus::ListedDevices() const {
  std::vector<int> listed;
  for (struct usb_bus *b = usb_get_busses(); b != nullptr; b = b->next) {
    for (struct usb_device *d = b->devices; d != nullptr; d = d->next) {
      int number = atoi(d->filename);
      int index = -1;
      for (const Node *node : nodes_)
        if (node->number == number) index = (int)node->index;
      listed.push_back(index);
    }
  }
  return listed;
}

}  // namespace sim
