// A cancelled wait for the dumper lock, the same cases for the lock on Linux
// (tests/native/dumper_lock_test.cpp) and on Windows
// (tests/win/commands/dumper_mutex_test.cpp): a cancel in force on the
// waiting thread ends a wait for a busy lock at once, whether it comes
// before the wait or during it, and never keeps a free lock from being
// taken; one in force on no waiting thread changes nothing.
#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "save/dumper_lock.h"

// hold: another program takes the lock (the test's own, already named);
// letGo: it lets go.
template <class Hold, class LetGo>
void CheckCancelledWaits(Hold hold, LetGo letGo) {
  struct Case {
    const char *name;
    bool busy, inForce;
    int cancelAfterMs;  // -1: before the wait
    int waitMs;
    DumperLockStatus status;
    bool wholeWait;  // the wait ran its time
  } cases[] = {
      {"busy, cancelled during the wait", true, true, 200, 20000, DUMPER_LOCK_BUSY, false},
      {"busy, cancelled before the wait", true, true, -1, 20000, DUMPER_LOCK_BUSY, false},
      {"free, cancelled before", false, true, -1, 20000, DUMPER_LOCK_HELD, false},
      {"busy, cancel not in force here", true, false, -1, 300, DUMPER_LOCK_BUSY, true},
  };
  using Clock = std::chrono::steady_clock;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.busy) {
      hold();
      if (::testing::Test::HasFatalFailure()) return;
    }
    DumperLockCancel cancel, unused;
    std::thread later;
    if (c.cancelAfterMs < 0)
      cancel.Cancel();
    else
      later = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.cancelAfterMs));
        cancel.Cancel();
      });
    Clock::time_point start = Clock::now();
    {
      DumperLock lock;
      DumperLockCancel::Scope scope(c.inForce ? &cancel : &unused);
      EXPECT_EQ(lock.Take(c.waitMs), c.status);
    }
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (c.wholeWait)
      EXPECT_GE(ms + 20, c.waitMs) << "the wait ended early";  // a Windows timer tick's slack
    else
      EXPECT_LT(ms, c.waitMs / 2) << "the cancel did not end the wait";
    if (later.joinable()) later.join();
    EXPECT_EQ(DumperLockCancel::Current(), nullptr) << "the scope outlived itself";
    if (c.busy) letGo();
  }
}
