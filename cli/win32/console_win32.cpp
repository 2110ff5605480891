// The console on Windows: UTF-8 texts go out as UTF-16 to a console window,
// and in the ANSI code page to a file or pipe; the language is the user's
// interface language. Paths arrive as UTF-16 and go on in UTF-8, as every
// path of the program's does, so any name works.
#include <stdio.h>
#include <windows.h>
#include <shellapi.h>

#include <iostream>

#include "cli/cli.h"
#include "cli/signals.h"

namespace {

std::wstring Wide(const std::string &text, UINT codePage) {
  int n = MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), &wide[0], n);
  return wide;
}

std::string Narrow(const std::wstring &text, UINT codePage) {
  int n = WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string narrow(n, '\0');
  WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), &narrow[0], n, nullptr, nullptr);
  return narrow;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

void Write(DWORD which, FILE *stream, const std::string &utf8) {
  HANDLE handle = GetStdHandle(which);
  std::wstring wide = Wide(utf8, CP_UTF8);
  if (IsConsole(handle)) {
    DWORD written;
    WriteConsoleW(handle, wide.data(), (DWORD)wide.size(), &written, nullptr);
    return;
  }
  std::string ansi = Narrow(wide, CP_ACP);
  fwrite(ansi.data(), 1, ansi.size(), stream);
  fflush(stream);
}

// One line typed into the console window, as UTF-8. Ctrl-C cuts the read
// short (ERROR_OPERATION_ABORTED) while its handler starts on another
// thread: the read never passes for an empty answer, the handler's end is
// the only end.
bool ReadConsoleLine(HANDLE in, std::string *line) {
  std::wstring typed;
  for (;;) {
    wchar_t buffer[256];
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    BOOL ok = ReadConsoleW(in, buffer, sizeof buffer / sizeof buffer[0], &got, nullptr);
    if (GetLastError() == ERROR_OPERATION_ABORTED) ReadInterrupted();
    if (!ok || got == 0) {
      if (typed.empty()) return false;
      break;
    }
    typed.append(buffer, got);
    if (typed.back() == L'\n') break;
  }
  *line = Narrow(typed, CP_UTF8);
  return true;
}

}  // namespace

// The C runtime's argv holds the ANSI code page's best fit for a character
// it lacks ("mý.sav" arrives as "my.sav"), which names another file; the
// wide command line holds every name as it is.
std::vector<std::string> CommandLineArguments(int, char **) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i], CP_UTF8));
  LocalFree(wide);
  return args;
}

Console SystemConsole() {
  Console console;
  console.language =
      PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? LANGUAGE_CHINESE : LANGUAGE_ENGLISH;
  console.inputIsTerminal = IsConsole(GetStdHandle(STD_INPUT_HANDLE));
  console.errorIsTerminal = IsConsole(GetStdHandle(STD_ERROR_HANDLE));
  console.out = [](const std::string &text) { Write(STD_OUTPUT_HANDLE, stdout, text); };
  console.err = [](const std::string &text) { Write(STD_ERROR_HANDLE, stderr, text); };
  console.readLine = [](std::string *line) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (IsConsole(in)) return ReadConsoleLine(in, line);
    if (!std::getline(std::cin, *line)) return false;
    *line = Narrow(Wide(*line, GetConsoleCP()), CP_UTF8);  // typed in the console's code page
    return true;
  };
  return console;
}

// The two ways to bind the dumper to a driver that works on Windows 10 and
// 11 today: Device Manager's own WinUSB driver, or a current Zadig.
#define BIND_STEPS_EN                                                                                         \
  "Bind it to WinUSB without any download: in Device Manager, right-click the dumper (\"kazzo\", "          \
  "USB\\VID_16C0&PID_05DE) > Update driver > Browse my computer for drivers > Let me pick from a list of "  \
  "available drivers > \"Universal Serial Bus devices\" > \"WinUsb Device\" > Next. Or with a current "     \
  "Zadig: choose the dumper (Options > List All Devices if it is not listed), then WinUSB or libusb-win32, " \
  "then Install Driver. With WinUSB, libusb0.dll is not needed; a dumper already bound to libusb-win32 "    \
  "needs no change."
#define BIND_STEPS_ZH                                                                             \
  "不用下载任何东西即可绑定到 WinUSB：在设备管理器中右键单击DUMP器（“kazzo”，USB\\VID_16C0&PID_05DE）"  \
  "→“更新驱动程序”→“浏览我的电脑以查找驱动程序”→“让我从计算机上的可用驱动程序列表中选取”"          \
  "→“通用串行总线设备”→“WinUsb Device”→“下一步”。也可以用新版 Zadig：选择DUMP器（不在列表中时"   \
  "点 Options → List All Devices），再选 WinUSB 或 libusb-win32，然后点 Install Driver。"              \
  "使用 WinUSB 时不需要 libusb0.dll；已经绑定到 libusb-win32 的DUMP器无需改动。"

// A device with the dumper's ids is listed, by libusb0.dll or as bound to
// WinUSB, but it could not be opened: held by another program, or its
// driver is stuck.
const char *AccessHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "请关闭正在使用DUMP器的其他程序（例如 Brannox.exe），拔下DUMP器再插上后重试；仍然不行时，"
           "重新绑定驱动。" BIND_STEPS_ZH;
  return "Close any other program that uses the dumper (Brannox.exe, for one), unplug the dumper, plug it "
         "in again and retry; if it still fails, bind its driver again. " BIND_STEPS_EN;
}

// libusb0.dll is there but neither it nor WinUSB lists a device with the
// dumper's ids: not plugged in, or bound to another driver (or none).
const char *NotFoundHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "libusb-win32 和 WinUSB 都没有列出这个 ID 的设备：请插上DUMP器；绑定到其他驱动或没有驱动的"
           "DUMP器不会被列出。" BIND_STEPS_ZH;
  return "Neither libusb-win32 nor WinUSB lists a device with these ids: plug the dumper in; a dumper bound "
         "to another driver, or to none, is not listed. " BIND_STEPS_EN;
}

// No usable libusb0.dll (missing, not libusb-win32's, or not 32-bit), and
// no dumper bound to WinUSB either.
const char *NoLibraryHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "没有可用的 libusb0.dll，也没有绑定到 WinUSB 的DUMP器。" BIND_STEPS_ZH
           "brannox-cli.exe 旁边的 libusb0.dll 不会被使用，只用系统文件夹里的。";
  return "There is no usable libusb0.dll, and no dumper bound to WinUSB. " BIND_STEPS_EN
         " A libusb0.dll beside brannox-cli.exe is not used, only the system folder's.";
}
