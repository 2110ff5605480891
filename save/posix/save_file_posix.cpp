// The .sav file over POSIX calls.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "save/save_file.h"

namespace {

SaveFileResult Ok() { return {SAVE_FILE_OK, SAVE_FILE_NO_OS_ERROR, false}; }
SaveFileResult Found(SaveFileProblem problem) { return {problem, SAVE_FILE_NO_OS_ERROR, false}; }

SaveFileResult OsError(int error, bool atClose = false) {
  SaveFileProblem problem = SAVE_FILE_OTHER;
  switch (error) {
    case ENOENT: problem = SAVE_FILE_NOT_FOUND; break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: problem = SAVE_FILE_BAD_PATH; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: problem = SAVE_FILE_ACCESS_DENIED; break;
    case ETXTBSY:
    case EBUSY: problem = SAVE_FILE_IN_USE; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: problem = SAVE_FILE_DISK_FULL; break;
    case EEXIST: problem = SAVE_FILE_EXISTS; break;
  }
  return {problem, (long)error, atClose};
}

SaveFileResult LastError() { return OsError(errno); }

// Reads or writes all n bytes, going on after interruptions and partial
// transfers; the count that really moved.
template <typename Io, typename Buffer>
size_t Whole(Io io, int fd, Buffer *buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = io(fd, buffer + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (size_t)r;
  }
  return done;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a new file gets here: the existing file's, or the usual one.
mode_t ModeFor(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes the image into the new temporary file and makes it durable, so the
// file that takes the target's place is complete even after a power cut.
SaveFileResult WriteTemporary(int fd, const SaveImage image, mode_t mode) {
  SaveFileResult result = Ok();
  errno = 0;
  size_t put = Whole(write, fd, image, SAVE_SIZE);
  if (put < SAVE_SIZE)
    result = errno != 0 ? LastError() : Found(SAVE_FILE_DISK_FULL);
  else if (fchmod(fd, mode) != 0 || fsync(fd) != 0)
    result = LastError();
  if (close(fd) != 0 && result.ok()) result = OsError(errno, /*atClose=*/true);
  return result;
}

// The folder's entry for the new name must reach the disk too.
void SyncFolder(const std::string &folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Renames unless the new name is taken, in one step where the file system
// can; the others get the check just before.
int RenameNoReplace(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (SaveFileExists(to)) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

}  // namespace

SaveFileResult ReadSaveFile(const char *path, SaveImage image) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  SaveFileResult result = Ok();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    result = LastError();
  } else if (S_ISDIR(st.st_mode)) {
    result = OsError(EISDIR);
  } else if (st.st_size != SAVE_SIZE) {
    result = Found(SAVE_FILE_WRONG_SIZE);
  } else {
    errno = 0;
    // A file that shrank under us must not hand stale bytes to the cartridge.
    if (Whole(read, fd, image, SAVE_SIZE) < SAVE_SIZE)
      result = errno != 0 ? LastError() : Found(SAVE_FILE_END_OF_FILE);
  }
  close(fd);  // only read from: every byte is in the image
  return result;
}

SaveFileResult ReplaceSaveFile(const char *path, const SaveImage image, bool replaceExisting) {
  std::string folder = FolderOf(path);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return OsError(errno == ENOENT ? ENOTDIR : errno);
  if (!S_ISDIR(st.st_mode)) return OsError(ENOTDIR);

  std::string temp = folder + "/.brannox-XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) return LastError();
  SaveFileResult written = WriteTemporary(fd, image, ModeFor(path));
  if (!written.ok()) {
    unlink(temp.c_str());
    return written;
  }
  int moved = replaceExisting ? rename(temp.c_str(), path) : RenameNoReplace(temp.c_str(), path);
  if (moved != 0) {
    int error = errno;
    unlink(temp.c_str());
    return OsError(error);
  }
  SyncFolder(folder);
  return Ok();
}

bool SaveFileExists(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

