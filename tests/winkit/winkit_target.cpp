// A second Windows program for the kit's own tests: it shows what a test
// then drives from the outside, and reports the outcome in its exit code.
//   box <flags> <caption> <text>   MessageBoxA, exit code = the answer
//   dialog <caption>               the sample dialog, exit code = EndDialog
//   open|save <outfile>            file dialog, path into outfile, exit 1 on OK
//   env <name> <outfile>           the variable's value into outfile
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/winkit/sample_dialog.h"

static int WriteFile(const char* path, const char* text) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return 90;
  std::fputs(text, f);
  return std::fclose(f) == 0 ? 0 : 91;
}

int main(int argc, char** argv) {
  if (argc == 5 && !strcmp(argv[1], "box"))
    return MessageBoxA(nullptr, argv[4], argv[3], static_cast<UINT>(strtoul(argv[2], nullptr, 0)));
  if (argc == 3 && !strcmp(argv[1], "dialog")) return static_cast<int>(winkit_sample::Run(argv[2]));
  if (argc == 3 && (!strcmp(argv[1], "open") || !strcmp(argv[1], "save"))) {
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "Save files (*.sav)\0*.sav\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = "sav";
    ofn.Flags = OFN_EXPLORER;
    BOOL ok = !strcmp(argv[1], "open") ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    if (!ok) return 0;
    return WriteFile(argv[2], file) ? 92 : 1;
  }
  if (argc == 4 && !strcmp(argv[1], "env")) {
    const char* value = std::getenv(argv[2]);
    return WriteFile(argv[3], value ? value : "(unset)");
  }
  return 2;
}
