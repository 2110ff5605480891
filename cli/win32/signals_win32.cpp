// Console control events and the end of the session on Windows. Three
// threads meet here: the command's, the one the system starts for each
// console event (Ctrl-C, Ctrl-Break, a closing console), and the session
// window's. Log-off and shutdown reach a process that has loaded user32
// only as WM_QUERYENDSESSION and WM_ENDSESSION, never as console events
// (SetConsoleCtrlHandler), and a message-only window gets neither: a hidden
// top-level window on a thread of its own answers them.
//
// What a signal does and the first one held are one word, changed only by
// compare-and-swap, so that the hand-over between the threads is one step:
// a stop either ends the process before a change's first request, or is
// held to its end, never decided in between.
#include <windows.h>

#include <atomic>
#include <string>

#include "cli/signals.h"

namespace {

// Beyond SignalMoment: another thread is ending the process (its stop line
// is going out), or the session is ending (log-off or shutdown agreed to).
enum { EXITING = 8, ENDING = 9 };
const int kSessionExit = 128 + 15;  // log-off, shutdown: SIGTERM

// moment | held << 8, held the exit code of the first event held.
std::atomic<unsigned> g_state{SIGNALS_STOP};
unsigned MomentOf(unsigned state) { return state & 0xFF; }
int HeldOf(unsigned state) { return (int)(state >> 8); }
unsigned State(unsigned moment, int held) { return moment | (unsigned)held << 8; }

Console *g_console = nullptr;
// Each line set stays allocated: another thread may still be writing the
// one it replaces, and a command sets only a few.
std::atomic<const std::string *> g_stopLine{nullptr}, g_heldLine{nullptr};

// 128 + the signal the event stands for (cli/signals.h).
int ExitFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 128 + 2;       // SIGINT
    case CTRL_BREAK_EVENT: return 128 + 21;  // SIGBREAK
    case CTRL_CLOSE_EVENT: return 128 + 1;   // SIGHUP: the terminal went away
    default: return kSessionExit;
  }
}

void Put(const std::string *line) {
  if (line != nullptr && g_console != nullptr && g_console->err) g_console->err(*line);
}

// Only the thread whose swap made the state EXITING comes here.
[[noreturn]] void StopNow(int code) {
  Put(g_stopLine.load());
  ExitProcess((UINT)code);
}

// Waits for the thread that ends the process, answering sent messages.
[[noreturn]] void WaitForTheEnd() {
  for (;;) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
  }
}

// An event that stops or is held: ends the process now, or returns once
// it is held (and said so, where the moment wants it).
void Take(int code) {
  unsigned state = g_state.load();
  for (;;) {
    unsigned moment = MomentOf(state);
    if (moment == EXITING) WaitForTheEnd();
    if (moment == SIGNALS_STOP || moment == ENDING) {
      if (g_state.compare_exchange_weak(state, State(EXITING, code))) StopNow(code);
      continue;
    }
    int held = HeldOf(state) != 0 ? HeldOf(state) : code;
    if (g_state.compare_exchange_weak(state, State(moment, held))) break;
  }
  if (MomentOf(state) == SIGNALS_HOLD_SAYING) Put(g_heldLine.load());
}

BOOL WINAPI OnControl(DWORD event) {
  Take(ExitFor(event));
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // A close ends the process as soon as this returns: it waits instead,
  // and the command's thread ends the process when the write and its
  // read-back are done (SetSignalMoment, or the end of main). Windows gives
  // a closing console about 5 s, and the rest of a write on a healthy
  // dumper takes less. Should it take longer (a slow hub, a dumper that
  // stopped answering), Windows ends the process mid-write: the cartridge
  // then holds part of each save, and the save it held before, kept in the
  // history first, is what brannox-cli undo writes back.
  WaitForTheEnd();
}

std::atomic<HWND> g_window{nullptr};  // the session window, once it is there
enum { WM_BLOCK_SHUTDOWN = WM_APP + 1 };  // wParam: block or not

// The reason log-off and shutdown wait, set before they come: Windows ends
// a console program, or one without a visible window, that refuses
// WM_QUERYENDSESSION, unless it had set a reason beforehand; then it is
// listed with it like any window that waits (Microsoft's "Shutdown Changes
// for Windows Vista" and "Application Shutdown Changes in Windows Vista").
// Bound at run time, as the dialog does; only the window's own thread may
// call it.
void BlockShutdown(HWND window, bool block) {
  typedef BOOL(WINAPI * CreateFn)(HWND, LPCWSTR);
  typedef BOOL(WINAPI * DestroyFn)(HWND);
  HMODULE user = GetModuleHandleA("user32.dll");
  if (user == nullptr) return;
  if (block) {
    if (CreateFn create = (CreateFn)(void *)GetProcAddress(user, "ShutdownBlockReasonCreate"))
      create(window, L"正在写入卡带存档，请稍候");
  } else if (DestroyFn destroy = (DestroyFn)(void *)GetProcAddress(user, "ShutdownBlockReasonDestroy")) {
    destroy(window);
  }
}

// From the command's thread, as a change begins and ends.
void AskToBlockShutdown(bool block) {
  if (HWND window = g_window.load()) SendMessageW(window, WM_BLOCK_SHUTDOWN, block, 0);
}

// The session window's answer to WM_QUERYENDSESSION: TRUE, and no change
// starts from now on, or FALSE while one runs (its reason set here too, for
// a change whose own call to set it is still on its way).
BOOL AgreeToEnd(HWND window) {
  unsigned state = g_state.load();
  for (;;) {
    unsigned moment = MomentOf(state);
    if (moment == SIGNALS_HOLD_SAYING) BlockShutdown(window, true);
    if (moment == SIGNALS_HOLD || moment == SIGNALS_HOLD_SAYING) return FALSE;
    if (moment != SIGNALS_STOP || g_state.compare_exchange_weak(state, State(ENDING, HeldOf(state))))
      return TRUE;
  }
}

// WM_ENDSESSION(FALSE): the session goes on, and so may the command.
void SessionGoesOn() {
  unsigned state = g_state.load();
  while (MomentOf(state) == ENDING && !g_state.compare_exchange_weak(state, State(SIGNALS_STOP, HeldOf(state)))) {
  }
}

LRESULT CALLBACK SessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_BLOCK_SHUTDOWN:
      BlockShutdown(window, wParam != 0);
      return 0;
    case WM_QUERYENDSESSION:
      return AgreeToEnd(window);
    case WM_ENDSESSION:
      if (!wParam) {
        SessionGoesOn();
        return 0;
      }
      // The process ends as soon as this returns. Held like a console
      // close: the command's thread ends the process with 143 once the
      // change and its read-back are over, and this thread answers sent
      // messages meanwhile (the command's end of the shutdown reason among
      // them). Windows waits 5 s for an answer to WM_ENDSESSION, then lets
      // the user end the program (Microsoft's "Shutdown Changes for
      // Windows Vista"). The rest of a write takes about 2 s on a healthy
      // dumper; cut later, the kept save in the history puts it right.
      Take(kSessionExit);
      WaitForTheEnd();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI SessionThread(void *) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = SessionProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"BrannoxCliSession";
  if (RegisterClassW(&windowClass) == 0) return 1;
  // Top-level and never shown: a message-only window gets no
  // WM_QUERYENDSESSION.
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"brannox-cli", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return 1;
  g_window.store(window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

void WatchSignals(Console &console) {
  g_console = &console;
  SetConsoleCtrlHandler(OnControl, TRUE);
  if (HANDLE thread = CreateThread(nullptr, 0, SessionThread, nullptr, 0, nullptr)) CloseHandle(thread);
}

void SetSignalLines(const std::string &stopLine, const std::string &heldLine) {
  g_stopLine.store(new std::string(stopLine));
  g_heldLine.store(new std::string(heldLine));
}

bool SetSignalMoment(SignalMoment moment) {
  unsigned state = g_state.load();
  for (;;) {
    unsigned now = MomentOf(state);
    int held = HeldOf(state);
    // Another thread is printing the stop line and ending the process: not
    // one more step here.
    if (now == EXITING) WaitForTheEnd();
    unsigned next = moment;
    if (moment == SIGNALS_STOP) {
      if (held != 0) {
        if (g_state.compare_exchange_weak(state, State(EXITING, held))) StopNow(held);
        continue;
      }
      if (now == ENDING) return true;  // stopped at the next step that asks
    } else if (now == ENDING) {
      // No change starts once the session is ending; a file being written
      // is finished first, and the command stops after it with 143.
      if (moment == SIGNALS_HOLD_SAYING) return false;
      held = kSessionExit;
    }
    if (g_state.compare_exchange_weak(state, State(next, held))) break;
  }
  bool saying = MomentOf(state) == SIGNALS_HOLD_SAYING;
  if (saying != (moment == SIGNALS_HOLD_SAYING)) AskToBlockShutdown(!saying);
  return true;
}

[[noreturn]] void ReadInterrupted() {
  // The system calls the handler for the same key on a thread of its own;
  // it ends the process with the key's own code. Should it not come, the
  // read ends as Ctrl-C does all the same.
  Sleep(1000);
  Take(128 + 2);
  WaitForTheEnd();
}

int HeldSignalExit() {
  unsigned state = g_state.load();
  if (HeldOf(state) != 0) return HeldOf(state);
  return MomentOf(state) == ENDING ? kSessionExit : 0;
}
