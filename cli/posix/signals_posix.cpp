// Signals on Linux. The handler does only what is safe in a signal handler:
// it reads two atomics, writes a line built beforehand with write(2), and
// ends the process with _exit. Any thread may take the signal (the USB
// library's may have some), so the state is atomics and the lines are
// replaced whole, never changed in place.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "cli/signals.h"

namespace {

std::atomic<int> g_moment{SIGNALS_STOP};
std::atomic<int> g_held{0};  // the first signal held
// Each line set stays allocated: a handler on another thread may still be
// writing the one it replaces, and a command sets only a few.
std::atomic<const std::string *> g_stopLine{nullptr}, g_heldLine{nullptr};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const std::string *>::is_always_lock_free,
              "the handler needs atomics without locks");

void Put(const std::string *line) {
  if (line == nullptr) return;
  size_t done = 0;
  while (done < line->size()) {
    ssize_t n = write(STDERR_FILENO, line->data() + done, line->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

[[noreturn]] void StopNow(int signal) {
  Put(g_stopLine.load());
  _exit(128 + signal);
}

void OnSignal(int signal) {
  int savedErrno = errno;
  int moment = g_moment.load();
  if (moment == SIGNALS_STOP) StopNow(signal);
  int none = 0;
  g_held.compare_exchange_strong(none, signal);
  if (moment == SIGNALS_HOLD_SAYING) Put(g_heldLine.load());
  errno = savedErrno;
}

}  // namespace

void WatchSignals(Console &) {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  // A held signal must not cut the transfer or the file write it lands in.
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);  // one handler at a time on a thread
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  // A line written into a pipe whose reader has gone (the held line, the
  // outcome) fails with EPIPE instead of ending the process mid-write.
  signal(SIGPIPE, SIG_IGN);
}

void SetSignalLines(const std::string &stopLine, const std::string &heldLine) {
  g_stopLine.store(new std::string(stopLine));
  g_heldLine.store(new std::string(heldLine));
}

bool SetSignalMoment(SignalMoment moment) {
  g_moment.store(moment);
  // Set first, looked at second: a signal that came before the store was
  // held, and one after it stops the process in its handler.
  int held = g_held.load();
  if (moment == SIGNALS_STOP && held != 0) StopNow(held);
  return true;  // no session to end here
}

// A terminal's read cut by Ctrl-C does not return: the handler ends the
// process first.
void ReadInterrupted() { StopNow(SIGINT); }

int HeldSignalExit() {
  int held = g_held.load();
  return held != 0 ? 128 + held : 0;
}
