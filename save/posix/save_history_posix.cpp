// Where the kept saves live on Linux, after the XDG base directories:
// ${XDG_DATA_HOME:-~/.local/share}/brannox/history.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "save/save_history.h"

const char kPathSeparator[] = "/";

bool HistoryFolderPath(std::string *folder) {
  const char *data = getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as other programs ignore it.
  if (data != nullptr && data[0] == '/') {
    *folder = std::string(data) + "/brannox/history";
    return true;
  }
  const char *home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') return false;
  *folder = std::string(home) + "/.local/share/brannox/history";
  return true;
}

SaveFileResult MakeFolders(const std::string &folder) {
  size_t end = 0;
  do {
    end = folder.find('/', end + 1);
    std::string part = folder.substr(0, end);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return {SAVE_FILE_BAD_PATH, ENOTDIR, false};
    }
    // Private, as the base directories are made.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      int error = errno;
      SaveFileProblem problem = error == EACCES || error == EPERM || error == EROFS ? SAVE_FILE_ACCESS_DENIED
                                : error == ENOSPC || error == EDQUOT            ? SAVE_FILE_DISK_FULL
                                                                                : SAVE_FILE_BAD_PATH;
      return {problem, (long)error, false};
    }
  } while (end != std::string::npos);
  return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false};
}

std::vector<std::string> FolderFileNames(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent *e = readdir(dir)) {
    struct stat st;
    std::string path = folder + "/" + e->d_name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  closedir(dir);
  return names;
}

std::string AbsolutePath(const char *path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

long long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}
