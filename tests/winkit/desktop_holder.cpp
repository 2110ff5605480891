// Holds the Wine desktop for the length of a test run. Wine makes the
// desktop when a process first asks for it, by starting explorer.exe
// /desktop, and hands that process's standard error on to it; the desktop
// process then lives until about a second after the desktop's last user
// has gone. Made by brannox-cli.exe with its standard error in a test's
// file, it would hold that file (share mode and all) past the program's
// end, and the test's next run could not open the file again (error 32).
// Started first, with its outputs going nowhere, this process makes the
// desktop and keeps it until the wineserver ends: no test's child makes
// it again. Says "ready" on standard output once the desktop is there.
#include <windows.h>

#include <cstdio>

int main() {
  if (GetDesktopWindow() == nullptr) {
    std::fputs("no desktop\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
