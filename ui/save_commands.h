// The two commands behind the "执行" buttons. Each runs the steps in save/
// on a thread of its own while the window answers its messages, and tells
// the user the outcome in a message box once they are over; a file error
// leaves as a CFileException for the framework's dispatch to report.
#pragma once

class CWnd;

// Writes the .sav file at path into the cartridge's save memory.
void WriteSave(CWnd *owner, const char *path);

// Backs the cartridge's save memory up into the .sav file at path.
void BackupSave(CWnd *owner, const char *path);

// True while one of the two runs (a close then waits for it).
bool CommandRunning();

// True while the cartridge is being changed: from the storage test's change
// to its restore, and from the first write request to the end of the
// read-back. Log-off and shutdown wait for it.
bool ChangingCartridge();

// WM_QUERYENDSESSION, on the window's thread: false while the cartridge is
// being changed; true otherwise, and from then on no change starts (the
// command running stops before it, with nothing changed, and says so unless
// the session did end).
bool AgreeToEndSession();

// A close while a command runs, on the window's thread: a command still
// waiting for another program to finish with the dumper stops waiting and
// ends at once, with nothing sent and no box (the window is going).
void StopWaitingForDumper();

// WM_ENDSESSION, on the window's thread. ending: no change starts any more,
// and one that runs is waited for, to the end of its read-back; a command
// that stops from now on says nothing. Not ending: commands run again.
void EndSession(bool ending);

// Opens the folder of the kept saves in the file manager, made when missing.
void OpenHistoryFolder(CWnd *owner);
