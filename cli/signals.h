// How brannox-cli answers Ctrl-C and its kin: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT on Linux (SIGPIPE is ignored); Ctrl-C, Ctrl-Break, a closing
// console window, log-off and shutdown on Windows (signals_*.cpp). While
// the cartridge is being changed a signal is held: the write goes on to its
// end, so that the cartridge never holds half of one save and half of
// another. At any other moment it stops the command at once, with one line
// saying what was left as it was.
//
// Exit codes, 128 + the signal: SIGHUP 129, SIGINT 130, SIGQUIT 131,
// SIGTERM 143. On Windows Ctrl-C is 130, Ctrl-Break 149 (SIGBREAK, 21 in
// the C runtime), a closing console window 129 (a terminal hanging up),
// log-off or shutdown 143, and a WM_CLOSE to the session window (taskkill
// without /F) 143 too. A log-off or shutdown that is called off
// (WM_ENDSESSION FALSE) changes nothing; one agreed to lets no change start
// until it is called off.
#pragma once

#include <string>

#include "cli/cli.h"

enum SignalMoment {
  SIGNALS_STOP,         // a signal prints the stop line and ends the process now
  SIGNALS_HOLD,         // a signal is kept for the end of the command, quietly
  SIGNALS_HOLD_SAYING,  // kept, and the held line is printed at once
};

// Installs this process's handlers; console is where the lines go (it must
// outlive the process's work). Without this call no signal is ever held.
// On Windows it returns once the session window is there, or says in one
// line that it cannot be (log-off and shutdown then end the process at once).
void WatchSignals(Console &console);

// The lines a signal prints, each ending with a line feed: when it stops the
// command, and when it is held. Set before the moment that needs them.
void SetSignalLines(const std::string &stopLine, const std::string &heldLine);

// What a signal does from now on. SIGNALS_STOP with a signal already held
// stops at once, as if the signal came now. SIGNALS_HOLD_SAYING while the
// session is ending (Windows: log-off or shutdown agreed to) first waits to
// hear whether it ends; false when it does: the change it was to cover must
// not start, and the command ends with 143.
bool SetSignalMoment(SignalMoment moment);

// A read of the console that Ctrl-C cut short: the process ends as Ctrl-C
// ends it (the stop line, 130), and never goes on with an empty answer.
[[noreturn]] void ReadInterrupted();

// 128 + the first signal held (143 once the session's end kept a change
// from starting), or 0.
int HeldSignalExit();
