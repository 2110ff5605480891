/* Preloaded into every i386 process of the emulated root (/etc/ld.so.preload).
 *
 * qemu-user hands signals for CPU faults to the guest with the trap number in
 * the signal context set to -1. Wine's i386 signal handlers decide from that
 * number which Windows exception to raise, and -1 makes every fault an
 * illegal instruction, so a program that catches an access violation dies.
 * This library wraps the handlers installed for fault signals and, when the
 * trap number is -1, puts back the one a real CPU would report, worked out
 * from the signal and its si_code. A valid trap number is left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

typedef int (*sigaction_fn)(int, const struct sigaction *, struct sigaction *);

enum { TRAP_DIVIDE = 0, TRAP_DEBUG = 1, TRAP_BREAKPOINT = 3, TRAP_INVALID_OPCODE = 6, TRAP_GENERAL_PROTECTION = 13,
       TRAP_PAGE_FAULT = 14, TRAP_FPU = 16, TRAP_ALIGNMENT = 17 };

static struct sigaction handlers[NSIG];

static int is_fault_signal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGTRAP || sig == SIGILL;
}

static int trap_number(int sig, const siginfo_t *info) {
  switch (sig) {
    case SIGSEGV:
      return info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR ? TRAP_PAGE_FAULT
                                                                         : TRAP_GENERAL_PROTECTION;
    case SIGBUS: return TRAP_ALIGNMENT;
    case SIGFPE: return info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF ? TRAP_DIVIDE : TRAP_FPU;
    case SIGTRAP: return info->si_code == TRAP_TRACE ? TRAP_DEBUG : TRAP_BREAKPOINT;
    default: return TRAP_INVALID_OPCODE;
  }
}

static void on_fault(int sig, siginfo_t *info, void *context) {
  greg_t *regs = ((ucontext_t *)context)->uc_mcontext.gregs;
  if ((int)regs[REG_TRAPNO] == -1) {
    regs[REG_TRAPNO] = trap_number(sig, info);
    /* A page fault's error code: user mode (4), plus 1 when the page was present. */
    if (regs[REG_TRAPNO] == TRAP_PAGE_FAULT && (int)regs[REG_ERR] == -1)
      regs[REG_ERR] = 4 | (info->si_code == SEGV_ACCERR);
  }
  const struct sigaction *wrapped = &handlers[sig];
  if (wrapped->sa_flags & SA_SIGINFO)
    wrapped->sa_sigaction(sig, info, context);
  else if (wrapped->sa_handler != SIG_DFL && wrapped->sa_handler != SIG_IGN)
    wrapped->sa_handler(sig);
}

int sigaction(int sig, const struct sigaction *act, struct sigaction *old) {
  static sigaction_fn real_sigaction;
  if (!real_sigaction) real_sigaction = (sigaction_fn)dlsym(RTLD_NEXT, "sigaction");
  if (sig <= 0 || sig >= NSIG || !is_fault_signal(sig)) return real_sigaction(sig, act, old);

  struct sigaction before = handlers[sig];
  int installed = act && act->sa_handler != SIG_DFL && act->sa_handler != SIG_IGN;
  struct sigaction wrapper;
  if (installed) {
    wrapper = *act;
    wrapper.sa_flags |= SA_SIGINFO;
    wrapper.sa_sigaction = on_fault;
  }
  /* In place before the wrapper is, in case the signal comes at once. */
  if (act) handlers[sig] = *act;
  int result = real_sigaction(sig, installed ? &wrapper : act, old);
  if (result != 0) {
    handlers[sig] = before;
    return result;
  }
  /* The caller sees its own handler, never the wrapper. */
  if (old && old->sa_sigaction == on_fault) *old = before;
  return 0;
}

int __sigaction(int sig, const struct sigaction *act, struct sigaction *old) { return sigaction(sig, act, old); }
