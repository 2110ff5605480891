// The program entry, kept apart so that test programs can bring their own main.
#include <cstdlib>

#include "afx/afxwin.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  return AfxWinMain(instance, previous, commandLine, showCommand);
}

// libstdc++'s default terminate handler prints the demangled type of an
// uncaught exception before it aborts, and links the whole demangler (about
// a fifth of the release exe) for that. A GUI program's standard error goes
// nowhere, so ours only aborts; defining it keeps the library's one out.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
