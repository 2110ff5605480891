// The pause between two tries at a byte, on Windows.
#include <windows.h>

#include "save/save.h"

void PauseBeforeRetry(int ms) { Sleep((DWORD)ms); }
