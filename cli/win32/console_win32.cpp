// The console on Windows: UTF-8 texts go out as UTF-16 to a console window,
// and in the ANSI code page to a file or pipe; the language is the user's
// interface language. Paths arrive in the ANSI code page.
#include <stdio.h>
#include <windows.h>
#include <shellapi.h>

#include <iostream>

#include "cli/cli.h"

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

}  // namespace

// The C runtime's argv holds the ANSI code page's best fit for a character
// it lacks ("mý.sav" arrives as "my.sav"), which names another file. Taken
// from the wide command line, such a character becomes '?', which no file
// name holds, so the file layer refuses the path instead.
std::vector<std::string> CommandLineArguments(int, char **) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) {
    int length = (int)wcslen(wide[i]);
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], length, nullptr, 0, nullptr, nullptr);
    std::string arg(n, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], length, &arg[0], n, nullptr, nullptr);
    args.push_back(arg);
  }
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
    if (!std::getline(std::cin, *line)) return false;
    *line = Narrow(Wide(*line, GetConsoleCP()), CP_UTF8);  // typed in the console's code page
    return true;
  };
  console.displayPath = [](const std::string &path) { return Narrow(Wide(path, CP_ACP), CP_UTF8); };
  return console;
}

// A device with the dumper's ids is listed, so it is bound to libusb0, but
// it could not be opened: held by another program, or its driver is stuck.
const char *AccessHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "请关闭正在使用DUMP器的其他程序（例如 Brannox.exe），拔下DUMP器再插上后重试；仍然不行时，"
           "用驱动安装工具（例如 libusb-win32 自带的 inf-wizard）重新把它绑定到 libusb0 驱动。";
  return "Close any other program that uses the dumper (Brannox.exe, for one), unplug the dumper, plug it "
         "in again and retry; if it still fails, bind it to the libusb0 driver again with a driver installer "
         "(for example libusb-win32's inf-wizard).";
}

// libusb0.dll is there but lists no device with the dumper's ids: a dumper
// bound to another driver is not listed, nor one that is not plugged in.
const char *NotFoundHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "libusb0.dll 已找到，但它没有列出这个 ID 的设备：请插上DUMP器，并用驱动安装工具"
           "（例如 libusb-win32 自带的 inf-wizard）把它绑定到 libusb0 驱动；绑定到其他驱动的DUMP器不会被列出。";
  return "libusb0.dll is there but lists no device with these ids: plug the dumper in and bind it to the "
         "libusb0 driver with a driver installer (for example libusb-win32's inf-wizard); a dumper bound to "
         "another driver is not listed.";
}

// No libusb0.dll, or one that is not libusb-win32's (or not 32-bit).
const char *NoLibraryHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "没有找到可用的 libusb0.dll：请安装 libusb-win32 驱动包，它把 libusb0.dll 放进 System32"
           "（64 位 Windows 上 32 位版本在 SysWOW64）。brannox-cli.exe 旁边不要放其他的 libusb0.dll。";
  return "No usable libusb0.dll was found: install the libusb-win32 driver package, which puts libusb0.dll "
         "in System32 (its 32-bit build in SysWOW64 on 64-bit Windows). Do not put another libusb0.dll "
         "beside brannox-cli.exe.";
}
