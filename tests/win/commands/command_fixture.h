// A main window, a scratch folder, the simulated dumper and a script of
// answers for the message boxes, for running the save commands as a click would.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "sim_api.h"
#include "tests/winkit/winkit.h"

// The texts the user reads.
extern const char kCaptionConfirm[];
extern const char kConfirmContinue[];
extern const char kConfirmSure[];
extern const char kMsgNoDumper[];
extern const char kMsgNoWriteFile[];
extern const char kMsgNoBackupFile[];
extern const char kMsgNoSaveMemory[];
extern const char kMsgWrongSize[];
extern const char kMsgWriteDone[];
extern const char kMsgWriteFailed[];
extern const char kMsgBackupDone[];
extern const char kMsgReadFailed[];
extern const char kMsgHistoryFailed[];
extern const char kMsgKeptAt[];
extern const char kMsgDumperBusy[];
// Formats: the byte at 0x6000 as the storage test read it, then as it reads now.
extern const char kMsgKeptByteDiffers[];
extern const char kMsgTestByteLeft[];     // the byte's own value, what it reads, that again
extern const char kMsgTestByteInDoubt[];  // what it may read, its own value
extern const char kMsgInHistory[];        // in both: the history keeps the byte
extern const char kMsgNotInHistory[];     // in their place: it could not
extern const char kMsgCartridgeChanged[];
extern const char kMsgCartridgeChangedByte[];
extern const char kMsgChangedKeptAt[];

// What a box should look like; an empty caption stands for the app title.
struct ExpectedBox {
  std::string caption;
  std::string text;
  winkit::BoxIcon icon;
  std::vector<int> buttons;
};
ExpectedBox FirstQuestion();
ExpectedBox SecondQuestion();
ExpectedBox Message(const std::string &text);
ExpectedBox FileError(const std::string &text);

typedef void (*Command)(CWnd *owner, const char *path);

class SaveCommand : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A healthy dumper on the bus; returns its index.
  int AddDumper(void (*change)(sim_device_config *) = nullptr);
  std::string Path(const std::string &name) const { return dir_ + "\\" + name; }
  void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes) const;
  // The file's bytes; false when there is no such file.
  bool ReadBytes(const std::string &path, std::vector<unsigned char> *bytes) const;
  // The names in a folder, by default the test's own.
  std::vector<std::string> FolderEntries(std::string folder = std::string()) const;
  // The kept saves' folder: LOCALAPPDATA is a folder of the test's own,
  // beside dir_, with no Brannox folder in it until a write makes one.
  std::string History() const { return appData_ + "\\Brannox\\history"; }
  // The names in the history folder, and the kept saves' bytes.
  std::vector<std::string> Kept() const { return FolderEntries(History()); }
  std::vector<std::string> KeptSaves() const;  // the .sav files among them, sorted
  std::vector<unsigned char> KeptBytes(const std::string &name) const;
  // The newest entry of the history: history.txt's last record names it.
  std::string NewestKept() const;
  // The box that ends a write that went well: done, and where the save it
  // replaced is kept (the newest entry).
  ExpectedBox WriteDone() const;
  // A write's box with the same second line: text, then where the save is kept.
  ExpectedBox WithKeptSave(const std::string &text) const;
  // Removes the history folder and everything in it.
  void ClearHistory() const;

  // Runs the command under the dispatch guard, as a click does, answering
  // the questions in order and the closing message with OK; returns the
  // boxes that were shown.
  std::vector<winkit::BoxInfo> Run(Command command, const std::string &path,
                                   std::vector<int> answers = {});
  void ExpectBoxes(const std::vector<winkit::BoxInfo> &seen, const std::vector<ExpectedBox> &expected);

  const SimApi *sim_ = nullptr;
  CWnd window_;
  std::string dir_, appData_, startFolder_;
};

// Counts the control requests that reach the simulated dumper while it
// lives, and those among them made without the wait cursor showing.
class WaitCursorWatch {
 public:
  explicit WaitCursorWatch(const SimApi *sim);
  ~WaitCursorWatch();
  WaitCursorWatch(const WaitCursorWatch &) = delete;
  WaitCursorWatch &operator=(const WaitCursorWatch &) = delete;
  int requests() const { return requests_; }
  int withoutWait() const { return withoutWait_; }

 private:
  static void Observe(void *context);
  const SimApi *sim_;
  HCURSOR wait_;
  int requests_ = 0;
  int withoutWait_ = 0;
};

// Asks a window whether it answers, as the system does before it calls it
// "(未响应)": WM_NULL every 100 ms from a thread of its own, until Stop.
// Windows calls a window hung when it has taken no message for 5 s
// (IsHungAppWindow); a probe here is given kProbeBoundMs, well inside that,
// so a loaded machine's scheduling does not count as a hang, while a window
// that waits on a slow dumper for longer than the bound misses one. The tests
// make their waits last longer than the bound for that reason.
constexpr DWORD kProbeBoundMs = 2000;
class Prober {
 public:
  explicit Prober(HWND window);
  ~Prober() { Stop(); }
  void Stop();
  int sent() const { return sent_; }
  int answered() const { return answered_; }
  DWORD longestMs() const { return longestMs_; }  // a figure, for the log

 private:
  HWND window_;
  volatile bool stop_ = false;
  int sent_ = 0, answered_ = 0;
  DWORD longestMs_ = 0;
  HANDLE thread_ = nullptr;
};

// Moves the mouse off the test's windows, so no box that opens sets a cursor
// of its own, and shows the I-beam, which nothing in the commands sets.
// Returns it, to compare with the cursor after a command.
HCURSOR ShowStartCursor();

// 8192 bytes unlike the simulated cartridge's own content.
std::vector<unsigned char> FileImage();
