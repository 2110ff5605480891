// The dumper link in processes of their own: the simulator's built-in
// dumper, its state file shared with another process, and a copy of this exe
// on a system folder without libusb0.dll. The child runs are this same exe started
// with "--child <scenario> <file>"; main() below sends them there.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dumper/dumper.h"
#include "save/save.h"
#include "sim/sim_state.h"
#include "tests/shared/process_start.h"
#include "tests/win/usb/system_library_swap.h"
#include "tests/winkit/winkit.h"

namespace {

// ---- the child side --------------------------------------------------------

bool WriteFile(const std::string &path, const unsigned char *bytes, size_t n) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

// A backup as the program runs it: connect, test, read the image into the
// file; then write the image back inverted.
int ChildBackup(const std::string &imageFile) {
  static SaveImage image;
  if (!EnsureConnected()) return 10;
  TestByte test;
  if (TestSaveMemory(&test) != SAVE_MEMORY_WRITABLE) return 11;
  if (ReadSaveImage(image) != SAVE_SIZE) return 12;
  if (!WriteFile(imageFile, image, SAVE_SIZE)) return 13;
  for (unsigned char &b : image) b = (unsigned char)~b;
  if (WriteCartridgeMemory(SAVE_SIZE, image) != SAVE_SIZE) return 14;
  return 0;
}

// Without libusb0.dll: no dumper, the one stderr line, and the DLL was never
// found.
int ChildNoDll() {
  if (ConnectDumper() != nullptr) return 20;
  if (GetModuleHandleA("libusb0.dll") != nullptr) return 21;
  return 0;
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Opens the dumper and keeps it open, saying so in file + ".held", until
// file + ".go" appears; then closes it.
int ChildHold(const std::string &file) {
  usb_dev_handle *handle = nullptr;
  if (OpenDumper(&handle) != DUMPER_OK) return 30;
  if (!WriteFile(file + ".held", (const unsigned char *)"", 0)) return 31;
  for (int waited = 0; !Exists(file + ".go"); waited += 20) {
    if (waited > 60000) return 32;
    Sleep(20);
  }
  return usb_close(handle) == 0 ? 0 : 33;
}

// The search alone: its DumperStatus as the exit code.
int ChildOpen() {
  usb_dev_handle *handle = nullptr;
  DumperStatus status = OpenDumper(&handle);
  if (status == DUMPER_OK) usb_close(handle);
  return status;
}

int RunChild(const std::string &scenario, const std::string &file) {
  if (scenario == "backup") return ChildBackup(file);
  if (scenario == "no-dll") return ChildNoDll();
  if (scenario == "hold") return ChildHold(file);
  if (scenario == "open") return ChildOpen();
  return 2;
}

// ---- the parent side -------------------------------------------------------

std::string ThisExe() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

// Empty: a state file an earlier run left there would be read as the bus.
std::string TempFolder(const char *name) {
  return winkit::FreshFolder(name + ("-" + std::to_string(GetCurrentProcessId())));
}

// Binary, or as text: the child's C runtime ends a text line with CR LF.
std::string ReadText(const std::string &path, const char *mode = "rb") {
  std::string text;
  if (FILE *f = fopen(path.c_str(), mode)) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}

struct ChildResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string stderrText;
};

// Runs exe with "--child scenario file" in folder, BRANNOX_SIM_STATE set to
// statePath (or removed when empty), its stderr caught in a file of this
// process's own.
// A child started and not yet waited for.
struct Child {
  PROCESS_INFORMATION pi = {};
  std::string errPath;
};

Child StartChildProcess(const std::string &exe, const std::string &folder, const std::string &scenario,
                        const std::string &file, const std::string &statePath) {
  Child child;
  // Not in folder: tests that run side by side may share that one (bin/).
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  child.errPath = std::string(temp) + "brannox-usb-stderr-" + std::to_string(GetCurrentProcessId()) + "-" +
                  scenario + ".txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE err = CreateFileA(child.errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (err == INVALID_HANDLE_VALUE) return child;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = err;
  std::string command = "\"" + exe + "\" --child " + scenario + " \"" + file + "\"";
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');

  SetEnvironmentVariableA("BRANNOX_SIM_STATE", statePath.empty() ? nullptr : statePath.c_str());
  BOOL started = StartProcessRetrying([&] {
    return CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si,
                          &child.pi);
  });
  SetEnvironmentVariableA("BRANNOX_SIM_STATE", nullptr);
  CloseHandle(err);
  if (!started) child.pi = {};
  return child;
}

ChildResult FinishChild(Child &child) {
  ChildResult result;
  if (child.pi.hProcess == nullptr) return result;
  WaitForSingleObject(child.pi.hProcess, 60000);
  GetExitCodeProcess(child.pi.hProcess, &result.exitCode);
  CloseHandle(child.pi.hThread);
  CloseHandle(child.pi.hProcess);
  child.pi = {};
  result.stderrText = ReadText(child.errPath, "rt");
  DeleteFileA(child.errPath.c_str());
  return result;
}

ChildResult RunChildProcess(const std::string &exe, const std::string &folder, const std::string &scenario,
                            const std::string &file, const std::string &statePath) {
  Child child = StartChildProcess(exe, folder, scenario, file, statePath);
  return FinishChild(child);
}

std::string Bin(const std::string &exe) { return exe.substr(0, exe.find_last_of('\\')); }

// No BRANNOX_SIM_STATE: the DLL serves one healthy dumper whose save memory
// holds the recognisable demo content.
TEST(UsbProcess, BuiltInDumperServesTheDemoSave) {
  std::string folder = TempFolder("brannox-usb-demo");
  std::string image = folder + "\\image.sav";
  ChildResult child = RunChildProcess(ThisExe(), Bin(ThisExe()), "backup", image, "");
  EXPECT_EQ(child.exitCode, 0u) << child.stderrText;
  std::string bytes = ReadText(image);
  std::vector<uint8_t> expected = sim::RecognisableSave();
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), (const unsigned char *)bytes.data()));
  EXPECT_EQ(bytes.substr(0, 18), "BRANNOX SAVE 6000 ");
  DeleteFileA(image.c_str());
  RemoveDirectoryA(folder.c_str());
}

// A driver prepares the bus in a state file, the child runs against it, and
// the driver reads memory and request log back.
TEST(UsbProcess, StateFileIsSharedWithTheChild) {
  std::string folder = TempFolder("brannox-usb-state");
  std::string state = folder + "\\bus.txt", image = folder + "\\image.sav";
  sim::Bus bus;
  sim::DeviceConfig other;
  other.product = u"kazzo-2";
  bus.Add(other);
  std::vector<uint8_t> save(sim::SAVE_BYTES);
  for (size_t i = 0; i < save.size(); ++i) save[i] = (uint8_t)(i * 31 + 7);
  bus.Add().SetSave(save);
  ASSERT_TRUE(sim::SaveState(state, bus));

  ChildResult child = RunChildProcess(ThisExe(), Bin(ThisExe()), "backup", image, state);
  EXPECT_EQ(child.exitCode, 0u) << child.stderrText;
  std::string bytes = ReadText(image);
  ASSERT_EQ(bytes.size(), save.size());
  EXPECT_TRUE(std::equal(save.begin(), save.end(), (const unsigned char *)bytes.data()));

  std::string error;
  ASSERT_TRUE(sim::LoadState(state, &bus, &error)) << error;
  ASSERT_EQ(bus.size(), 2u);
  EXPECT_EQ(bus[0].opens(), 1);
  EXPECT_EQ(bus[0].closes(), 1);
  EXPECT_EQ(bus[0].vendorRequests(), 0);
  EXPECT_EQ(bus[1].opens(), 1);
  std::vector<uint8_t> now = bus[1].Save();
  for (size_t i = 0; i < now.size(); ++i) ASSERT_EQ(now[i], (uint8_t)~save[i]) << i;
  // Start, six for the storage test, 32 reads, 32 writes.
  std::vector<sim::Request> sent = bus[1].VendorLog();
  ASSERT_EQ(sent.size(), 71u);
  EXPECT_EQ(sent[0].request, REQ_START);
  EXPECT_EQ(sent[7].value, 0x6000);
  EXPECT_EQ(sent[70].value, 0x7F00);
  EXPECT_EQ(sent[70].data[0], (uint8_t)(~save[0x1F00] ^ WRITE_MASK));
  DeleteFileA(state.c_str());
  DeleteFileA(image.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(UsbProcess, MissingStateFileStartsWithTheBuiltInDumper) {
  std::string folder = TempFolder("brannox-usb-fresh");
  std::string state = folder + "\\bus.txt", image = folder + "\\image.sav";
  ChildResult child = RunChildProcess(ThisExe(), Bin(ThisExe()), "backup", image, state);
  EXPECT_EQ(child.exitCode, 0u) << child.stderrText;
  sim::Bus bus;
  ASSERT_TRUE(sim::LoadState(state, &bus));
  ASSERT_EQ(bus.size(), 1u);
  EXPECT_EQ(bus[0].VendorLog().size(), 71u);
  DeleteFileA(state.c_str());
  DeleteFileA(image.c_str());
  RemoveDirectoryA(folder.c_str());
}

// A copy of this exe alone in a folder: it starts, finds no dumper and says
// so on stderr.
TEST(UsbProcess, WithoutLibusb0TheSearchFindsNothing) {
  std::string folder = TempFolder("brannox-usb-nodll");
  std::string copy = folder + "\\usb_alone.exe";
  ASSERT_TRUE(CopyFileA(ThisExe().c_str(), copy.c_str(), FALSE));
  ChildResult child;
  {
    SystemLibrarySwap none("libusb0.dll", "");
    ASSERT_TRUE(none.ok(false));
    child = RunChildProcess(copy, folder, "no-dll", "-", "");
  }
  EXPECT_EQ(child.exitCode, 0u);
  EXPECT_EQ(child.stderrText, "Could not find USB device \"kazzo\" with vid=0x16c0 pid=0x5de\n");
  DeleteFileA(copy.c_str());
  RemoveDirectoryA(folder.c_str());
}

// The simulated dumper is as strict as the drivers: while one process has
// it open another one's open is refused (the search reports an access
// error), both through libusb0.dll and through WinUSB; once the first
// closes it, or dies holding it, the other one opens it.
TEST(UsbProcess, AnotherProcessCannotOpenADumperThatOneHolds) {
  // A copy of this exe, for which Wine loads the simulated winusb.dll and
  // setupapi.dll of the system folder in place of its own as its
  // per-program key says (a WINEDLLOVERRIDES of this process would not reach
  // the children: Wine reads it from the Unix environment).
  std::string folder = TempFolder("brannox-usb-held");
  std::string copy = folder + "\\usb_held.exe";
  ASSERT_TRUE(CopyFileA(ThisExe().c_str(), copy.c_str(), FALSE));
  const char *appKey = "Software\\Wine\\AppDefaults\\usb_held.exe";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(appKey) + "\\DllOverrides").c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const char *dll : {"winusb", "setupapi"})
    RegSetValueExA(key, dll, 0, REG_SZ, (const BYTE *)"native,builtin", sizeof "native,builtin");
  RegCloseKey(key);

  std::string state = folder + "\\bus.txt", mark = folder + "\\mark";
  for (const char *binding : {"libusb0", "WinUSB"}) {
    SCOPED_TRACE(binding);
    SetEnvironmentVariableA("BRANNOX_SIM_BINDING", binding);
    sim::Bus bus;
    bus.Add();
    ASSERT_TRUE(sim::SaveState(state, bus));
    for (bool dies : {false, true}) {
      SCOPED_TRACE(dies ? "the holder dies" : "the holder closes");
      DeleteFileA((mark + ".held").c_str());
      DeleteFileA((mark + ".go").c_str());
      Child holder = StartChildProcess(copy, folder, "hold", mark, state);
      ASSERT_NE(holder.pi.hProcess, nullptr);
      bool held = false;
      for (int waited = 0; waited < 30000 && !(held = Exists(mark + ".held")); waited += 20) Sleep(20);
      if (!held) {
        ChildResult failed = FinishChild(holder);
        FAIL() << "the first process did not open the dumper: exit " << failed.exitCode << " " << failed.stderrText;
      }
      ASSERT_TRUE(sim::LoadState(state, &bus));
      EXPECT_EQ(bus[0].holder().process, (int)holder.pi.dwProcessId);
      EXPECT_EQ(bus[0].holder().handles, 1);

      ChildResult refused = RunChildProcess(copy, folder, "open", "-", state);
      EXPECT_EQ(refused.exitCode, (DWORD)DUMPER_ACCESS_ERROR) << refused.stderrText;

      if (dies) {
        TerminateProcess(holder.pi.hProcess, 9);
        FinishChild(holder);
        // Nobody closed it: only the holder's death lets the next one in.
        ASSERT_TRUE(sim::LoadState(state, &bus));
        EXPECT_EQ(bus[0].holder().handles, 1);
      } else {
        ASSERT_TRUE(WriteFile(mark + ".go", (const unsigned char *)"", 0));
        ChildResult closed = FinishChild(holder);
        EXPECT_EQ(closed.exitCode, 0u) << closed.stderrText;
      }
      ChildResult opened = RunChildProcess(copy, folder, "open", "-", state);
      EXPECT_EQ(opened.exitCode, (DWORD)DUMPER_OK) << opened.stderrText;
      ASSERT_TRUE(sim::LoadState(state, &bus));
      EXPECT_EQ(bus[0].holder().handles, 0);
    }
  }
  SetEnvironmentVariableA("BRANNOX_SIM_BINDING", nullptr);
  RegDeleteTreeA(HKEY_CURRENT_USER, appKey);
  for (const char *name : {"usb_held.exe", "bus.txt", "mark.held", "mark.go"})
    DeleteFileA((folder + "\\" + name).c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
