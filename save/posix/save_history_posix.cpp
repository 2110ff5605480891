// Where the kept saves live on Linux, after the XDG base directories:
// ${XDG_DATA_HOME:-~/.local/share}/brannox/history. Paths are bytes here,
// UTF-8 by the locale's custom, so they go to the calls as they are.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save/save_history.h"

const char kPathSeparator[] = "/";

namespace {

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }

SaveFileResult Error(int error) {
  SaveFileProblem problem = error == EACCES || error == EPERM || error == EROFS ? SAVE_FILE_ACCESS_DENIED
                            : error == ENOSPC || error == EDQUOT || error == EFBIG ? SAVE_FILE_DISK_FULL
                            : error == ENOENT                                      ? SAVE_FILE_NOT_FOUND
                                                                                   : SAVE_FILE_BAD_PATH;
  return {problem, (long)error, false};
}

}  // namespace

bool HistoryFolderPath(std::string *folder) {
  // A relative XDG_DATA_HOME or HOME is ignored, as other programs ignore
  // it: the folder would move with the current directory.
  const char *data = getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') {
    *folder = std::string(data) + "/brannox/history";
    return true;
  }
  const char *home = getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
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
      SaveFileResult made = Error(errno);
      if (made.problem == SAVE_FILE_NOT_FOUND) made.problem = SAVE_FILE_BAD_PATH;
      return made;
    }
  } while (end != std::string::npos);
  return Ok();
}

SaveFileResult FolderFileNames(const std::string &folder, std::vector<std::string> *names) {
  names->clear();
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT ? Ok() : Error(errno);
  if (!S_ISDIR(st.st_mode)) return Error(ENOTDIR);
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return Error(errno);
  errno = 0;
  while (dirent *e = readdir(dir)) {
    std::string path = folder + "/" + e->d_name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->push_back(e->d_name);
    errno = 0;
  }
  int error = errno;
  closedir(dir);
  return error == 0 ? Ok() : Error(error);
}

SaveFileResult ProbeFolder(const std::string &folder) {
  std::string probe = folder + "/.brannox-probe-XXXXXX";
  int fd = mkstemp(&probe[0]);
  if (fd < 0) return Error(errno);
  close(fd);
  if (unlink(probe.c_str()) != 0) return Error(errno);
  return Ok();
}

std::string AbsolutePath(const char *path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

long long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

SaveFileResult ReadWholeFile(const std::string &path, std::string *text) {
  text->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error(errno);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text->append(buffer, (size_t)n);
  }
  int error = n < 0 ? errno : 0;
  close(fd);
  return error == 0 ? Ok() : Error(error);
}

SaveFileResult AppendLine(const std::string &path, const std::string &line) {
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error(errno);
  SaveFileResult result = Ok();
  struct stat st;
  char last = '\n';
  if (fstat(fd, &st) != 0 || (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1)) {
    result = Error(errno);
  } else {
    std::string piece = last == '\n' ? line : "\n" + line;
    // One write: O_APPEND puts it whole at the end. A short one (a full disk,
    // a file size limit) is taken back, to the byte the file ended on.
    ssize_t put;
    do put = write(fd, piece.data(), piece.size());
    while (put < 0 && errno == EINTR);
    if (put != (ssize_t)piece.size()) {
      result = put < 0 ? Error(errno) : Error(ENOSPC);
      if (put > 0 && ftruncate(fd, st.st_size) != 0) result = Error(errno);
    }
  }
  if (close(fd) != 0 && result.ok()) result = Error(errno);
  return result;
}