// Console control events and the end of the session on Windows. Three
// threads meet here: the command's, the one the system starts for each
// console event (Ctrl-C, Ctrl-Break, a closing console), and the session
// window's. Log-off and shutdown reach a process that has loaded user32
// only as WM_QUERYENDSESSION and WM_ENDSESSION, never as console events
// (SetConsoleCtrlHandler), and a message-only window gets neither: a hidden
// top-level window on a thread of its own answers them, and takes a
// WM_CLOSE (taskkill without /F) as a stop request.
//
// What a signal does, the first one held and whether the session is ending
// are one word, changed only by compare-and-swap, so that the hand-over
// between the threads is one step: a stop either ends the process before a
// change's first request, or is held to its end, never decided in between.
// A session that is ending holds nothing: called off, it leaves the command
// as it was.
#include <windows.h>

#include <atomic>
#include <string>

#include "cli/messages.h"
#include "cli/signals.h"

namespace {

// Beyond SignalMoment: another thread is ending the process (its stop line
// is going out).
enum { EXITING = 8 };
// Beside the moment and apart from what is held: log-off or shutdown agreed
// to, its outcome not known yet. A session that goes on after all leaves no
// trace of it.
const unsigned kEnding = 0x10;
const int kSessionExit = 128 + 15;  // log-off, shutdown, a WM_CLOSE: SIGTERM
// How long a change that would start while the session is ending waits for
// WM_ENDSESSION to say whether it ends. Windows sends it at once when every
// program agreed; longer only while the user looks at programs that block.
const DWORD kVerdictWaitMs = 30000;
// How long the start waits for the session window.
const DWORD kWindowWaitMs = 10000;

// moment | kEnding | held << 8, held the exit code of the first event held.
std::atomic<unsigned> g_state{SIGNALS_STOP};
unsigned MomentOf(unsigned state) { return state & 0x0F; }
bool Ending(unsigned state) { return (state & kEnding) != 0; }
int HeldOf(unsigned state) { return (int)(state >> 8); }
// state with another moment and held; whether the session is ending stays.
unsigned With(unsigned state, unsigned moment, int held) {
  return moment | (state & kEnding) | (unsigned)held << 8;
}
// Set when the session's end is called off or an event is held: what a
// change waiting for the session's outcome waits on.
HANDLE g_outcome = nullptr;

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
    if (moment == SIGNALS_STOP) {
      if (g_state.compare_exchange_weak(state, With(state, EXITING, code))) StopNow(code);
      continue;
    }
    int held = HeldOf(state) != 0 ? HeldOf(state) : code;
    if (g_state.compare_exchange_weak(state, With(state, moment, held))) break;
  }
  if (g_outcome != nullptr) SetEvent(g_outcome);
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
std::wstring g_reason;  // the shutdown reason, in the console's language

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
      create(window, g_reason.c_str());
  } else if (DestroyFn destroy = (DestroyFn)(void *)GetProcAddress(user, "ShutdownBlockReasonDestroy")) {
    destroy(window);
  }
}

// From the command's thread, as a change begins and ends.
void AskToBlockShutdown(bool block) {
  if (HWND window = g_window.load()) SendMessageW(window, WM_BLOCK_SHUTDOWN, block, 0);
}

// The session window's answer to WM_QUERYENDSESSION: TRUE, and no change
// starts before WM_ENDSESSION says how it went, or FALSE while one runs (its
// reason set here too, for a change whose own call to set it is still on
// its way).
BOOL AgreeToEnd(HWND window) {
  unsigned state = g_state.load();
  for (;;) {
    unsigned moment = MomentOf(state);
    if (moment == SIGNALS_HOLD_SAYING) BlockShutdown(window, true);
    if (moment == SIGNALS_HOLD || moment == SIGNALS_HOLD_SAYING) return FALSE;
    if (moment == EXITING || g_state.compare_exchange_weak(state, state | kEnding)) return TRUE;
  }
}

// WM_ENDSESSION(FALSE): the session goes on, and so does the command, as if
// nothing had been asked.
void SessionGoesOn() {
  g_state.fetch_and(~kEnding);
  if (g_outcome != nullptr) SetEvent(g_outcome);
}

LRESULT CALLBACK SessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_BLOCK_SHUTDOWN:
      BlockShutdown(window, wParam != 0);
      return 0;
    case WM_QUERYENDSESSION:
      return AgreeToEnd(window);
    case WM_CLOSE:
      // What taskkill without /F sends: a stop request like Ctrl-C, held
      // through a change. The window stays (DefWindowProc would destroy
      // it), for it alone answers log-off and shutdown.
      Take(kSessionExit);
      return 0;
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

struct WindowStart {
  HANDLE made;  // set once the window is there, or cannot be
  DWORD error;  // why not
  DWORD delayMs;
  bool refused;
};

// Only for the tests of a window that is late or cannot be made:
// BRANNOX_TEST_SESSION_WINDOW=late (2 s late) or refused (the desktop says
// ERROR_ACCESS_DENIED).
void ReadTestSetting(WindowStart *start) {
  char value[16] = "";
  DWORD n = GetEnvironmentVariableA("BRANNOX_TEST_SESSION_WINDOW", value, sizeof value);
  if (n == 0 || n >= sizeof value) return;
  if (lstrcmpA(value, "late") == 0) start->delayMs = 2000;
  if (lstrcmpA(value, "refused") == 0) start->refused = true;
}

HWND MakeWindow(WindowStart *start) {
  Sleep(start->delayMs);
  if (start->refused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = SessionProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"BrannoxCliSession";
  if (RegisterClassW(&windowClass) == 0) return nullptr;
  // Top-level and never shown: a message-only window gets no
  // WM_QUERYENDSESSION.
  return CreateWindowExW(0, windowClass.lpszClassName, L"brannox-cli", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
}

DWORD WINAPI SessionThread(void *param) {
  WindowStart *start = static_cast<WindowStart *>(param);
  HWND window = MakeWindow(start);
  start->error = window == nullptr ? GetLastError() : 0;
  g_window.store(window);
  SetEvent(start->made);  // start is the starting thread's from here on
  if (window == nullptr) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// Starts the session window's thread and waits until the window is there,
// within a bound; 0 or why not.
DWORD StartSessionWindow() {
  static WindowStart start = {};  // outlives a thread that is late
  start.made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (start.made == nullptr) return GetLastError();
  ReadTestSetting(&start);
  HANDLE thread = CreateThread(nullptr, 0, SessionThread, &start, 0, nullptr);
  if (thread == nullptr) return GetLastError();
  CloseHandle(thread);
  if (WaitForSingleObject(start.made, kWindowWaitMs) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
  return g_window.load() != nullptr ? 0 : (start.error != 0 ? start.error : ERROR_INVALID_WINDOW_HANDLE);
}

std::wstring Utf16(const std::string &text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring wide(n > 0 ? (size_t)n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], n);
  return wide;
}

// Called with the session ending, before a change: waits for WM_ENDSESSION
// (or any event held meanwhile). true when the session goes on.
bool SessionWentOn() {
  DWORD start = GetTickCount();
  for (;;) {
    unsigned state = g_state.load();
    if (HeldOf(state) != 0) return false;
    if (!Ending(state)) return true;
    DWORD waited = GetTickCount() - start;
    if (g_outcome == nullptr || waited >= kVerdictWaitMs) return false;
    WaitForSingleObject(g_outcome, kVerdictWaitMs - waited);
  }
}

}  // namespace

void WatchSignals(Console &console) {
  g_console = &console;
  g_reason = Utf16(Say(console, kShutdownReason));
  g_outcome = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
  // Without the window a console program is ended at log-off as before.
  if (DWORD error = StartSessionWindow()) SayErr(console, kNoSessionWindow, (long)error);
}

void SetSignalLines(const std::string &stopLine, const std::string &heldLine) {
  g_stopLine.store(new std::string(stopLine));
  g_heldLine.store(new std::string(heldLine));
}

bool SetSignalMoment(SignalMoment moment) {
  unsigned state = g_state.load();
  for (;;) {
    int held = HeldOf(state);
    // Another thread is printing the stop line and ending the process: not
    // one more step here.
    if (MomentOf(state) == EXITING) WaitForTheEnd();
    if (moment == SIGNALS_STOP && held != 0) {
      if (g_state.compare_exchange_weak(state, With(state, EXITING, held))) StopNow(held);
      continue;
    }
    // No change starts while the session is ending: it waits to hear
    // whether the session goes on, and does not start when it ends.
    if (moment == SIGNALS_HOLD_SAYING && MomentOf(state) != SIGNALS_HOLD_SAYING && Ending(state)) {
      if (!SessionWentOn()) {
        // The command stops for the session's end: with 143, however the
        // session turns out.
        state = g_state.load();
        while (HeldOf(state) == 0 && !g_state.compare_exchange_weak(state, With(state, MomentOf(state), kSessionExit))) {
        }
        return false;
      }
      state = g_state.load();
      continue;
    }
    if (g_state.compare_exchange_weak(state, With(state, moment, held))) break;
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

int HeldSignalExit() { return HeldOf(g_state.load()); }
