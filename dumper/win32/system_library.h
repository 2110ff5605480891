// The system's own DLLs, bound at run time from the system folder and never
// from the program's folder, the current folder or PATH: a DLL of the same
// name planted beside Brannox (a download lands in the same folder) would
// otherwise run inside it. libusb-win32's and the driver installers put
// libusb0.dll there too (SysWOW64 for a 32-bit program on 64-bit Windows,
// which Windows shows it as its system folder).
#pragma once

#include <windows.h>

// name ("winusb.dll") from the system folder; null with GetLastError's code
// as LoadLibraryExW leaves it when it is not there or cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t *name);
