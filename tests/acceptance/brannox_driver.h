// Drives Brannox.exe from a second program the way a user does: launch it
// beside the simulated dumper, pick files through its file dialogs, click
// its buttons and answer its message boxes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/winkit/winkit.h"

namespace acceptance {

extern const char kMainCaption[];
extern const char kAboutCaption[];

class BrannoxSession {
 public:
  BrannoxSession() = default;
  ~BrannoxSession();

  // Starts bin/Brannox.exe with BRANNOX_SIM_STATE set to `statePath` (and
  // LOCALAPPDATA, where a write keeps the cartridge's save, to `appData`,
  // and the simulated dumper's BRANNOX_SIM_LATENCY to `latency`, when
  // given) and waits for its main window. False when either fails.
  bool Launch(const std::string& statePath, const std::string& appData = std::string(),
              const std::string& latency = std::string());
  // Launch starts this exe instead, in its own folder, with these variables
  // added to its environment.
  void UseProgram(const std::string& exePath, const std::map<std::string, std::string>& env = {}) {
    program_ = exePath;
    env_ = env;
  }
  // Launch starts the program with these arguments after its own name, as
  // the shell passes a file dropped on its icon or opened with it.
  void StartWith(const std::wstring& arguments) { arguments_ = arguments; }
  // Launch waits for a main window of this caption (ANSI; empty: any
  // dialog of the program), not the Chinese one.
  void ExpectCaption(const std::string& caption) { caption_ = caption; }
  HWND main() const { return main_; }
  HWND item(int id) const { return GetDlgItem(main_, id); }
  winkit::Process& process() { return process_; }

  std::string FieldText(int id) const { return winkit::TextOf(item(id)); }

  // Clicks a "..." button and answers its file dialog: sets `path` and
  // presses OK, or Cancel when `accept` is false. Returns the dialog's
  // handle as it was found (null when none came) after it has closed.
  HWND Browse(int buttonId, const std::string& path, bool accept = true);
  // Puts `path` into a field through its "..." button (open or save dialog).
  bool ChoosePath(int fieldId, const std::string& path);

  // Clicks an "执行" button, answers the message boxes with `answers` and
  // returns every box seen once the command has ended.
  std::vector<winkit::BoxInfo> RunCommand(int buttonId, const std::vector<int>& answers);
  // Boxes that the script did not cover, in the last RunCommand.
  size_t unexpected() const { return unexpected_; }

  // True when the program's thread is back in the main window's loop: no
  // box or dialog of it open, the main window and its command buttons
  // enabled, and answering.
  bool Idle() const;
  bool WaitIdle(DWORD timeoutMs) const;

  // Presses Esc in the focused control and waits for the process to end.
  bool CloseWithEsc(DWORD* exitCode = nullptr);

 private:
  winkit::Process process_;
  std::string program_;  // empty: bin/Brannox.exe
  std::wstring arguments_;
  std::map<std::string, std::string> env_;
  std::string caption_ = kMainCaption;
  HWND main_ = nullptr;
  size_t unexpected_ = 0;
};

// The display scale the tests run Brannox.exe at: BRANNOX_TEST_DPI, which
// the prefix's LogPixels is set to for the programs the test starts (see
// main_window_test.cpp), else the screen's.
int TestDpi();
// A system metric at that DPI, as Brannox.exe meets it.
int MetricAtTestDpi(int index);
// Brannox.exe's resources, for its icon.
HMODULE ExeResources();
// Its icon from the image of size x size pixels.
HICON ExeIcon(int size);

// Folder for screenshots and other results: build/<tree>/artifacts.
std::string ArtifactDir();
// A fresh, empty folder for one test's files, under the Windows temp folder
// (with a trailing backslash; empty when none could be made).
std::string ScratchDir(const std::string& name);
std::vector<unsigned char> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool FileExists(const std::string& path);

}  // namespace acceptance
