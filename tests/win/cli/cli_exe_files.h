// What the tests of brannox-cli.exe share: the folder of the built
// programs, a run of the tool with its outputs in files, a file's whole
// content (the tool's output, a .sav), and its lines as UTF-8.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/shared/process_start.h"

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

// An ANSI path or text as UTF-16.
inline std::wstring Widen(const std::string &ansi) {
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &wide[0], (int)wide.size()));
  return wide;
}

// The tool's output in the ANSI code page as UTF-8, for comparing with the
// messages' texts and for the logs.
inline std::string AnsiToUtf8(const std::string &ansi) {
  std::wstring wide = Widen(ansi);
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &utf8[0], (int)utf8.size(),
                                  nullptr, nullptr));
  return utf8;
}

// The lines of a console program's output.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The desktop, made by this process if no other has made it yet, and held
// until it ends. Wine makes the desktop for the first process that asks,
// and hands that process's standard error to the desktop process, which
// outlives it: a child started with its outputs in a test's files must
// never be the one (tests/winkit/desktop_holder.cpp).
inline void HoldDesktop() { GetDesktopWindow(); }

// A child's output file, made afresh; a failure names the file and the
// error, rather than letting a run with no output pass for a silent one.
inline HANDLE CreateOutputFile(const std::string &path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    ADD_FAILURE() << "cannot make " << path << ": error " << GetLastError()
                  << " (32: another process still holds it)";
  return file;
}

// Runs exe with these arguments in folder dir, standard input empty and
// the outputs in files (errPath may be outPath), with this process's
// environment. The exit code, or 0xFFFFFFFF when it did not start (a
// file that could not be made is a failure of the test too).
inline DWORD RunToFiles(const std::wstring &exe, const std::wstring &arguments, const std::wstring &dir,
                        const std::string &outPath, const std::string &errPath) {
  HoldDesktop();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileA("NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateOutputFile(outPath);
  HANDLE err = errPath == outPath ? out : CreateOutputFile(errPath);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE && err != out) CloseHandle(err);
    return 0xFFFFFFFF;
  }
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION pi = {};
  BOOL started = StartProcessRetrying(
      [&] { return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi); });
  CloseHandle(in);
  CloseHandle(out);
  if (err != out) CloseHandle(err);
  DWORD exitCode = 0xFFFFFFFF;
  if (!started) return exitCode;
  WaitForSingleObject(pi.hProcess, 60000);
  GetExitCodeProcess(pi.hProcess, &exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return exitCode;
}
