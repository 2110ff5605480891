// The .sav file on disk: reading a whole one and replacing one safely. One
// implementation per platform (posix/, win32/), shared by every front end;
// paths are UTF-8 on every platform (on Windows they reach the system as
// UTF-16, so any name works, whatever the ANSI code page);
// results name what went wrong and keep the system's own error code, so
// each front end tells its user in its own way.
#pragma once

#include "save/save.h"

enum SaveFileProblem {
  SAVE_FILE_OK,
  SAVE_FILE_WRONG_SIZE,     // not exactly SAVE_SIZE bytes; nothing was read
  SAVE_FILE_EXISTS,         // the target exists and was not to be replaced
  SAVE_FILE_NOT_FOUND,
  SAVE_FILE_BAD_PATH,       // the folder is missing, or the name is no valid path
  SAVE_FILE_ACCESS_DENIED,  // refused, or not a plain file
  SAVE_FILE_IN_USE,         // another program holds it open
  SAVE_FILE_DISK_FULL,
  SAVE_FILE_END_OF_FILE,    // it ended before the size it claimed
  SAVE_FILE_OTHER,
};

// The system's error code (errno, or GetLastError on Windows) behind a
// problem; SAVE_FILE_NO_OS_ERROR when the problem is our own finding.
enum { SAVE_FILE_NO_OS_ERROR = -1 };

struct SaveFileResult {
  SaveFileProblem problem;
  long osError;
  bool atClose;  // the file failed to close, after its bytes were handed over

  bool ok() const { return problem == SAVE_FILE_OK; }
};

// Reads the file at path, which must hold exactly SAVE_SIZE bytes, into
// image. Opened for reading with no sharing, closed before returning.
SaveFileResult ReadSaveFile(const char *path, SaveImage image);

// Writes image to a temporary file in path's folder, makes it durable, and
// only then puts it in path's place, so that path holds its old bytes or the
// whole new image and never anything in between. With replaceExisting false
// an existing path is left alone (SAVE_FILE_EXISTS). No temporary file
// survives a failure.
SaveFileResult ReplaceSaveFile(const char *path, const SaveImage image, bool replaceExisting);

// True when something (a file, a folder, a link) already has this name.
bool SaveFileExists(const char *path);

