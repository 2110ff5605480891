// Starting a program from a test under Wine. Under load Wine now and then
// refuses CreateProcess with ERROR_INTERNAL_ERROR (1359) although nothing is
// wrong with the program, and one try a second later succeeds; any other
// refusal is the test's to see, so only that one is tried again.
#pragma once

#include <windows.h>

template <typename Start>
BOOL StartProcessRetrying(Start start) {
  BOOL started = start();
  if (!started && GetLastError() == ERROR_INTERNAL_ERROR) {
    Sleep(1000);
    started = start();
  }
  return started;
}
