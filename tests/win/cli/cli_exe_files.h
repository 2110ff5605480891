// What the tests of brannox-cli.exe share: the folder of the built
// programs, and a file's whole content (the tool's output, a .sav).
#pragma once

#include <windows.h>

#include <string>

// The folder of this test exe, where brannox-cli.exe is built too.
inline std::string Bin() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string exe = path;
  return exe.substr(0, exe.find_last_of('\\'));
}

// Empty when the file cannot be opened.
inline std::string ReadAll(const std::string &path) {
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}
