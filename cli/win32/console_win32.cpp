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

const char *AccessHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "请用驱动安装工具（例如 libusb-win32 自带的 inf-wizard）把DUMP器绑定到 libusb0 驱动，然后拔下再插上。";
  return "Bind the dumper to the libusb0 driver with a driver installer (for example libusb-win32's "
         "inf-wizard), then plug it in again.";
}

const char *NotFoundHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "还要确认已经安装 libusb-win32 驱动包（它提供 libusb0.dll），并且DUMP器已绑定到 libusb0 驱动。";
  return "Also make sure the libusb-win32 driver package (it provides libusb0.dll) is installed and the "
         "dumper is bound to the libusb0 driver.";
}
