// The two commands behind the "执行" buttons. Each runs the steps in save/
// inside the click and tells the user the outcome in a message box; a file
// error leaves as a CFileException for the framework's dispatch to report.
#pragma once

class CWnd;

// Writes the .sav file at path into the cartridge's save memory.
void WriteSave(CWnd *owner, const char *path);

// Backs the cartridge's save memory up into the .sav file at path.
void BackupSave(CWnd *owner, const char *path);
