// The system folder (the Wine prefix's, where the tests' run put the
// simulated DLLs, as a driver install does: scripts/sim-dlls.sh) without
// one of its DLLs, or with another file of that name, while this object
// lives. The tests that use it change what every program of the prefix
// sees: the tests of one prefix run one at a time (./test gives each of
// its two Windows runs a prefix of its own).
#pragma once

#include <windows.h>

#include <string>

class SystemLibrarySwap {
 public:
  // replacement: the file to put there instead, or empty for none.
  SystemLibrarySwap(const std::string &name, const std::string &replacement) {
    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, sizeof folder);
    path_ = std::string(folder) + "\\" + name;
    kept_ = path_ + ".brannox-kept";
    moved_ = MoveFileExA(path_.c_str(), kept_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!replacement.empty()) placed_ = CopyFileA(replacement.c_str(), path_.c_str(), FALSE) != 0;
  }
  ~SystemLibrarySwap() {
    DeleteFileA(path_.c_str());
    if (moved_) MoveFileExA(kept_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // The system's copy was there and is set aside, and the replacement (if
  // any) is in its place.
  bool ok(bool wantReplacement) const { return moved_ && (placed_ || !wantReplacement); }

 private:
  std::string path_, kept_;
  bool moved_ = false, placed_ = false;
};
