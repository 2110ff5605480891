// Console control events on Windows. The system calls the handler on a
// thread of its own while the command's thread goes on, so the handler may
// use the console as any thread does; it must only not return from a close,
// log-off or shutdown that it holds, as the process ends when it returns.
#include <windows.h>

#include <atomic>
#include <string>

#include "cli/signals.h"

namespace {

Console *g_console = nullptr;
std::atomic<int> g_moment{SIGNALS_STOP};
std::atomic<int> g_held{0};  // the exit code of the first event held
// Each line set stays allocated: the handler's thread may still be writing
// the one it replaces, and a command sets only a few.
std::atomic<const std::string *> g_stopLine{nullptr}, g_heldLine{nullptr};

// 128 + the signal the event stands for (cli/signals.h).
int ExitFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 128 + 2;       // SIGINT
    case CTRL_BREAK_EVENT: return 128 + 21;  // SIGBREAK
    case CTRL_CLOSE_EVENT: return 128 + 1;   // SIGHUP: the terminal went away
    default: return 128 + 15;                // log-off, shutdown: SIGTERM
  }
}

void Put(const std::string *line) {
  if (line != nullptr && g_console != nullptr && g_console->err) g_console->err(*line);
}

[[noreturn]] void StopNow(int code) {
  Put(g_stopLine.load());
  ExitProcess((UINT)code);
}

BOOL WINAPI OnControl(DWORD event) {
  int code = ExitFor(event);
  int moment = g_moment.load();
  if (moment == SIGNALS_STOP) StopNow(code);
  int none = 0;
  g_held.compare_exchange_strong(none, code);
  if (moment == SIGNALS_HOLD_SAYING) Put(g_heldLine.load());
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // A close, log-off or shutdown ends the process as soon as this returns:
  // it waits instead, and the command's thread ends the process when the
  // write and its read-back are done (SetSignalMoment, or the end of main).
  // Windows gives a closing console about 5 s, and the rest of a write on a
  // healthy dumper takes less. Should it take longer (a slow hub, a dumper
  // that stopped answering), Windows ends the process mid-write: the
  // cartridge then holds part of each save, and the save it held before,
  // kept in the history first, is what brannox-cli undo writes back.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void WatchSignals(Console &console) {
  g_console = &console;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void SetSignalLines(const std::string &stopLine, const std::string &heldLine) {
  g_stopLine.store(new std::string(stopLine));
  g_heldLine.store(new std::string(heldLine));
}

void SetSignalMoment(SignalMoment moment) {
  g_moment.store(moment);
  // Set first, looked at second: an event that came before the store was
  // held, and one after it ends the process in the handler.
  int held = g_held.load();
  if (moment == SIGNALS_STOP && held != 0) StopNow(held);
}

int HeldSignalExit() { return g_held.load(); }
