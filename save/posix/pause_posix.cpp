// The pause between two tries at a byte, on POSIX systems.
#include <time.h>

#include "save/save.h"

void PauseBeforeRetry(int ms) {
  struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
  }
}
