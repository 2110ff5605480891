// A folder of one's own under /tmp for tests that write files, removed with
// everything in it at the end; it lists hidden files too, so a temporary
// file left behind shows.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder() {
    char folder[] = "/tmp/brannox-test-XXXXXX";
    if (mkdtemp(folder) != nullptr) dir_ = folder;
  }
  ~ScratchFolder() {
    for (const std::string &name : Entries())
      if (unlink(Path(name).c_str()) != 0) rmdir(Path(name).c_str());
    rmdir(dir_.c_str());
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  const std::string &dir() const { return dir_; }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  void Put(const std::string &name, const std::vector<unsigned char> &bytes) const {
    std::ofstream(Path(name), std::ios::binary).write((const char *)bytes.data(), bytes.size());
  }
  // The file's bytes; empty when there is no such file.
  std::vector<unsigned char> Get(const std::string &name) const {
    std::ifstream file(Path(name), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir_.c_str())) {
      while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

 private:
  std::string dir_;
};
