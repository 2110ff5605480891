// brannox-cli's side of the save commands: what the steps in save/ ask of a
// front end, answered on the console, and each outcome told in the user's
// language with the exit code that goes with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "save/save_steps.h"

// A device with the dumper's ids, as the search saw it.
struct Seen {
  std::string bus, device;
  DumperStatus status;
  int error;
  std::string manufacturer, product;
};

// Notes each device the search looked at into a std::vector<Seen>.
void NoteSeen(const DumperCandidate &c, void *seen);

// Why no device was taken, device by device, and what to do about it.
void SayWhyNone(Console &console, const std::vector<Seen> &seen);

// text as a line of its own for a signal's handler to print: on a terminal
// it must not join the progress bar or a question.
std::string SignalLine(const Console &console, const std::string &text);

// Signals (cli/signals.h) follow the command's steps: held from the start of
// each change of the cartridge, and from the end of the second read through
// the file it feeds (the backup, the kept save); a held signal stops the
// command at its next step, or ends it as usual with 128 + the signal.
class CliFrontEnd : public SaveFrontEnd {
 public:
  // yes: the write's question is answered already (--yes). stopped: the
  // line a signal prints when it stops the command, naming shown.
  CliFrontEnd(Console &console, bool yes, bool quiet, const Text &stopped, const std::string &shown = "");

  bool WaitsForDumper() const override { return !console_.noWait; }
  void WaitingForDumper() override;
  void LockRefused(long error) override;
  DumperStatus Connect() override;
  bool Confirm(SaveQuestion question, const SaveQuestionFacts &facts) override;
  void Progress(SavePass pass, int done, int planned) override;
  bool StopRequested() override;
  bool BeginChanging() override;
  void ChangingCartridge(bool changing) override;

  // Wipes the progress bar, before the outcome is told.
  void EndProgress() { bar_.reset(); }
  // Tells the outcome of a backup, or of a write (writing) or undo (file
  // empty), and returns the exit code.
  int Report(const SaveOutcome &outcome, const std::string &file, bool writing);
  // code, or 128 + a signal held meanwhile.
  int Exit(int code) const;

 private:
  int Tell(const SaveOutcome &outcome, const std::string &file, bool writing);
  Console &console_;
  bool yes_, quiet_;
  std::string stopped_;
  std::vector<Seen> seen_;
  std::optional<::Progress> bar_;
  int pass_ = -1, passStart_ = 0;
};

// A yes to the write's question, as typed at the prompt.
bool IsYes(std::string answer);
