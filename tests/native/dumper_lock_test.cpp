// The dumper lock between real processes: a holder forked off takes it, and
// this process sees it busy, waits for it, or gets it when the holder dies.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "save/dumper_lock.h"
#include "tests/native/scratch_folder.h"

namespace {

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.dir().empty());
    path_ = folder_.Path("dumper.lock");
    setenv("BRANNOX_TEST_DUMPER_LOCK", path_.c_str(), 1);
    unsetenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS");
  }
  void TearDown() override {
    if (holder_ > 0) Stop(SIGKILL);
    unsetenv("BRANNOX_TEST_DUMPER_LOCK");
    unsetenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS");
  }

  // A process that takes the lock (as user uid when >= 0), says so on a
  // pipe, keeps it for holdMs, and exits.
  void StartHolder(int holdMs, int uid = -1) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      close(ready[0]);
      if (uid >= 0 && setuid(uid) != 0) _exit(3);
      DumperLock lock;
      char status = lock.Take(0) == DUMPER_LOCK_HELD ? 'H' : 'B';
      if (write(ready[1], &status, 1) != 1) _exit(4);
      usleep(holdMs * 1000);
      _exit(status == 'H' ? 0 : 5);
    }
    close(ready[1]);
    char status = 0;
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    close(ready[0]);
    ASSERT_EQ(status, 'H') << "the holder did not get the lock";
  }
  int Stop(int signal) {
    kill(holder_, signal);
    int status = 0;
    waitpid(holder_, &status, 0);
    holder_ = -1;
    return status;
  }

  ScratchFolder folder_;
  std::string path_;
  pid_t holder_ = -1;
};

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(LockTest, IsTheSharedFileUnlessATestNamesItsOwn) {
  EXPECT_STREQ(DumperLockName(), path_.c_str());
  unsetenv("BRANNOX_TEST_DUMPER_LOCK");
  struct stat st;
  bool runLock = stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode);
  EXPECT_STREQ(DumperLockName(), runLock ? "/run/lock/brannox-dumper.lock" : "/tmp/brannox-dumper.lock");
}

TEST_F(LockTest, BusyWhileAnotherProcessHoldsItFreeAfter) {
  StartHolder(10000);
  {
    DumperLock lock;
    EXPECT_EQ(lock.Take(0), DUMPER_LOCK_BUSY);
    EXPECT_FALSE(lock.held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.Take(300), DUMPER_LOCK_BUSY);
    EXPECT_GE(MsSince(start), 300) << "gave up before the wait was over";
  }
  Stop(SIGTERM);
  DumperLock lock;
  EXPECT_EQ(lock.Take(0), DUMPER_LOCK_HELD);
  EXPECT_TRUE(lock.held());
}

TEST_F(LockTest, AWaitEndsWhenTheHolderLetsGo) {
  StartHolder(400);
  DumperLock lock;
  EXPECT_EQ(lock.Take(0), DUMPER_LOCK_BUSY);
  EXPECT_EQ(lock.Take(20000), DUMPER_LOCK_HELD);
  int status = Stop(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder was still running";
}

TEST_F(LockTest, AHolderKilledLeavesNothingBehind) {
  StartHolder(60000);
  int status = Stop(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  DumperLock lock;
  EXPECT_EQ(lock.Take(0), DUMPER_LOCK_HELD);
}

TEST_F(LockTest, LetsGoWhenItGoes) {
  {
    DumperLock first;
    ASSERT_EQ(first.Take(0), DUMPER_LOCK_HELD);
    DumperLock second;  // another open of the file conflicts, as another program's would
    EXPECT_EQ(second.Take(0), DUMPER_LOCK_BUSY);
  }
  StartHolder(0);  // asserts that it got the lock
}

// The file is made readable by all whatever the umask, and another user
// opens it read-only: one lock for every user of the machine.
TEST_F(LockTest, SharedBetweenUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(chmod(folder_.dir().c_str(), 01777), 0);
  mode_t mask = umask(077);
  {
    DumperLock lock;
    EXPECT_EQ(lock.Take(0), DUMPER_LOCK_HELD);
  }
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  StartHolder(10000, /*nobody*/ 65534);
  DumperLock lock;
  EXPECT_EQ(lock.Take(0), DUMPER_LOCK_BUSY);
}

TEST_F(LockTest, AFolderWithoutTheFileThatCannotTakeOneFails) {
  setenv("BRANNOX_TEST_DUMPER_LOCK", folder_.Path("missing/dumper.lock").c_str(), 1);
  DumperLock lock;
  EXPECT_EQ(lock.Take(0), DUMPER_LOCK_FAILED);
  EXPECT_EQ(lock.error(), ENOENT);
  EXPECT_FALSE(lock.held());
}

// ---- the policy both front ends share ----------------------------------------

struct Waits {
  int calls = 0;
  static void Note(void *context) { ++static_cast<Waits *>(context)->calls; }
};

TEST_F(LockTest, TakeSaysItWaitsOnlyWhenItMust) {
  struct Case {
    bool busy, wait;
    DumperLockStatus status;
    int waitingCalls;
  } cases[] = {
      {false, true, DUMPER_LOCK_HELD, 0},
      {false, false, DUMPER_LOCK_HELD, 0},
      {true, false, DUMPER_LOCK_BUSY, 0},  // --no-wait: gives up at once
      {true, true, DUMPER_LOCK_BUSY, 1},   // waited the (shortened) wait
  };
  setenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS", "200", 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "busy " << c.busy << ", wait " << c.wait);
    if (c.busy) StartHolder(10000);
    Waits waits;
    DumperLock lock;
    EXPECT_EQ(TakeDumperLock(&lock, c.wait, Waits::Note, &waits), c.status);
    EXPECT_EQ(waits.calls, c.waitingCalls);
    if (c.busy) Stop(SIGKILL);
  }
}

TEST_F(LockTest, OnlyATestLockShortensTheWait) {
  struct Case {
    const char *lock, *wait;
    int ms;
  } cases[] = {
      {nullptr, "100", DUMPER_LOCK_WAIT_MS},  // a user's environment cannot shorten it
      {"x.lock", "100", 100},
      {"x.lock", nullptr, DUMPER_LOCK_WAIT_MS},
      {"x.lock", "99999999", DUMPER_LOCK_WAIT_MS},
      {"x.lock", "-1", DUMPER_LOCK_WAIT_MS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.lock ? c.lock : "-") << " " << (c.wait ? c.wait : "-"));
    c.lock ? setenv("BRANNOX_TEST_DUMPER_LOCK", c.lock, 1) : unsetenv("BRANNOX_TEST_DUMPER_LOCK");
    c.wait ? setenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS", c.wait, 1) : unsetenv("BRANNOX_TEST_DUMPER_LOCK_WAIT_MS");
    EXPECT_EQ(DumperLockWaitMs(), c.ms);
  }
}

}  // namespace
