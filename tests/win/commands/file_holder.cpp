// A second program for the command tests, standing for whatever else the
// user runs: it holds a file open sharing nothing, or deletes one.
//   hold <path> <event>   opens the file for reading, share mode 0, sets the
//                         named event and waits until it is ended
//   delete <path>         deletes the file; exit code 0 when it went
#include <windows.h>

#include <cstring>

int main(int argc, char **argv) {
  if (argc == 4 && !strcmp(argv[1], "hold")) {
    HANDLE file = CreateFileA(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (ready == nullptr || !SetEvent(ready)) return 4;
    Sleep(INFINITE);
  }
  if (argc == 3 && !strcmp(argv[1], "delete")) return DeleteFileA(argv[2]) ? 0 : 5;
  return 2;
}
