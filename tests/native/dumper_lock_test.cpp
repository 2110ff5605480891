// The dumper lock between real processes: a holder forked off takes it, and
// this process sees it busy, waits for it, or gets it when the holder dies.
// Also what may stand at the lock's path, and the rule that picks the path.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "save/dumper_lock.h"
#include "save/posix/dumper_lock_posix.h"
#include "tests/native/scratch_folder.h"
#include "tests/shared/dumper_lock_cancel_cases.h"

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
  bool runLock = lstat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) &&
                 (st.st_mode & S_ISVTX);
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

// Take(0) on a thread of its own, so that one that blocks fails the test
// instead of hanging it: after a generous 10 s a writer opens the path, which
// lets an open blocked on a FIFO go on.
DumperLockStatus TakeUnlessItBlocks(DumperLock *lock, const std::string &path, bool *blocked) {
  std::future<DumperLockStatus> taken = std::async(std::launch::async, [lock] { return lock->Take(0); });
  *blocked = taken.wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
  int writer = *blocked ? open(path.c_str(), O_WRONLY | O_NONBLOCK) : -1;
  DumperLockStatus status = taken.get();
  if (writer >= 0) close(writer);
  return status;
}

// Only a regular file is a lock: anything else at the path fails at once and
// says why, rather than blocking (a FIFO), locking something else (a folder)
// or following a link somewhere the user did not mean.
TEST_F(LockTest, OnlyARegularFileAtThePathIsTaken) {
  enum Kind { REGULAR, FOLDER, FIFO, LINK_TO_FILE, DANGLING_LINK };
  struct Case {
    const char *what;
    Kind kind;
    DumperLockStatus status;
    int error;
  } cases[] = {
      {"a regular file", REGULAR, DUMPER_LOCK_HELD, 0},
      {"a folder", FOLDER, DUMPER_LOCK_FAILED, EINVAL},
      {"a FIFO", FIFO, DUMPER_LOCK_FAILED, EINVAL},
      {"a link to a regular file", LINK_TO_FILE, DUMPER_LOCK_FAILED, ELOOP},
      {"a link to nothing", DANGLING_LINK, DUMPER_LOCK_FAILED, ELOOP},
  };
  folder_.Put("target", {});
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "lock" + std::to_string(n++), path = folder_.Path(name);
    switch (c.kind) {
      case REGULAR: folder_.Put(name, {}); break;
      case FOLDER: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
      case FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
      case LINK_TO_FILE: ASSERT_EQ(symlink(folder_.Path("target").c_str(), path.c_str()), 0); break;
      case DANGLING_LINK: ASSERT_EQ(symlink(folder_.Path("nothing").c_str(), path.c_str()), 0); break;
    }
    setenv("BRANNOX_TEST_DUMPER_LOCK", path.c_str(), 1);
    DumperLock lock;
    bool blocked = false;
    EXPECT_EQ(TakeUnlessItBlocks(&lock, path, &blocked), c.status);
    EXPECT_FALSE(blocked) << "Take(0) blocked opening the path";
    EXPECT_EQ(lock.held(), c.status == DUMPER_LOCK_HELD);
    if (c.status == DUMPER_LOCK_FAILED) {
      EXPECT_EQ(lock.error(), c.error);
    }
    EXPECT_STREQ(DumperLockName(), path.c_str());  // what the front end names in its message
  }
}

// ---- which file: one rule, the same for every user ------------------------

const char kRunLockPath[] = "/run/lock/brannox-dumper.lock";
const char kTmpPath[] = "/tmp/brannox-dumper.lock";

TEST(LockPathTest, RunLockOnlyWhenEveryUserMayMakeTheFileThere) {
  enum Kind { FOLDER, LINK_TO_FOLDER, FILE, NOTHING };
  struct Case {
    const char *what;
    Kind kind;
    mode_t mode;
    const char *path;
  } cases[] = {
      {"world-writable and sticky", FOLDER, 01777, kRunLockPath},
      {"its owner's alone", FOLDER, 0755, kTmpPath},
      {"world-writable, not sticky", FOLDER, 0777, kTmpPath},
      {"sticky, not world-writable", FOLDER, 01775, kTmpPath},
      {"a link to a world-writable sticky folder", LINK_TO_FOLDER, 01777, kTmpPath},
      {"a file", FILE, 01777, kTmpPath},
      {"missing", NOTHING, 0, kTmpPath},
  };
  ScratchFolder folder;
  ASSERT_FALSE(folder.dir().empty());
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "lock" + std::to_string(n++), path = folder.Path(name);
    switch (c.kind) {
      case FOLDER: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
      case LINK_TO_FOLDER:
        ASSERT_EQ(mkdir(folder.Path(name + "-target").c_str(), 0700), 0);
        ASSERT_EQ(symlink((name + "-target").c_str(), path.c_str()), 0);
        break;
      case FILE: folder.Put(name, {}); break;
      case NOTHING: break;
    }
    // chmod, not mkdir's mode, which the umask would cut
    if (c.kind != NOTHING) {
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    EXPECT_STREQ(ChooseDumperLockPath(path.c_str()), c.path);
  }
}

// The whole rule on a machine of the test's own making: in a mount namespace
// of a child, /run/lock and /tmp are fresh tmpfs folders; one user takes the
// lock as the machine's and holds it while the other tries. Whatever
// /run/lock is like and whoever comes first, root and another user meet on
// one file: the second finds it busy, or, when root's file there is root's
// alone, fails naming that file, never taking another.
struct Attempt {
  int status;
  long error;
  char name[64];
};
struct Meeting {
  Attempt first, second;
  bool strayFile;  // a lock file at the path the first did not choose
};

enum { CHILD_MET = 0, CHILD_NO_NAMESPACE = 77, CHILD_BROKEN = 78 };
const uid_t kNobody = 65534;

// A process as user uid that tries the lock, reports, and keeps what it got
// until the hold pipe's write end closes.
bool Try(uid_t uid, const int hold[2], Attempt *attempt) {
  int report[2];
  if (pipe(report) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(report[0]);
    close(hold[1]);
    if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(CHILD_BROKEN);
    DumperLock lock;
    Attempt a = {};
    a.status = lock.Take(0);
    a.error = lock.error();
    snprintf(a.name, sizeof a.name, "%s", DumperLockName());
    if (write(report[1], &a, sizeof a) != (ssize_t)sizeof a) _exit(CHILD_BROKEN);
    char c;
    while (read(hold[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(report[1]);
  bool got = read(report[0], attempt, sizeof *attempt) == (ssize_t)sizeof *attempt;
  close(report[0]);
  return got;
}

// In the child: the namespace, root's file if any, then the two tries.
int Meet(mode_t runLockMode, mode_t rootFileMode, bool rootFirst, int out) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return CHILD_NO_NAMESPACE;
  char options[32];
  snprintf(options, sizeof options, "mode=%o", (unsigned)runLockMode);
  if (mount("tmpfs", "/run/lock", "tmpfs", 0, options) != 0) return CHILD_NO_NAMESPACE;
  if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return CHILD_NO_NAMESPACE;
  unsetenv("BRANNOX_TEST_DUMPER_LOCK");
  if (rootFileMode != 0) {
    int fd = open(DumperLockName(), O_RDONLY | O_CREAT | O_EXCL, rootFileMode);
    if (fd < 0 || fchmod(fd, rootFileMode) != 0) return CHILD_BROKEN;
    close(fd);
  }
  int hold[2];
  if (pipe(hold) != 0) return CHILD_BROKEN;
  Meeting m = {};
  bool tried = Try(rootFirst ? 0 : kNobody, hold, &m.first) && Try(rootFirst ? kNobody : 0, hold, &m.second);
  close(hold[1]);
  while (wait(nullptr) > 0) {
  }
  if (!tried) return CHILD_BROKEN;
  struct stat st;
  m.strayFile = lstat(strcmp(m.first.name, kRunLockPath) == 0 ? kTmpPath : kRunLockPath, &st) == 0;
  return write(out, &m, sizeof m) == (ssize_t)sizeof m ? CHILD_MET : CHILD_BROKEN;
}

TEST(LockPathTest, RootAndAnotherUserMeetOnOneFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a mount namespace and act as a second user";
  struct Case {
    const char *what;
    mode_t runLockMode, rootFileMode;  // 0: no file before the first try
    bool rootFirst;
    const char *path;
    DumperLockStatus second;
    long error;
  } cases[] = {
      {"/run/lock root's alone, root first", 0755, 0, true, kTmpPath, DUMPER_LOCK_BUSY, 0},
      {"/run/lock root's alone, the other first", 0755, 0, false, kTmpPath, DUMPER_LOCK_BUSY, 0},
      {"/run/lock for every user, root first", 01777, 0, true, kRunLockPath, DUMPER_LOCK_BUSY, 0},
      {"/run/lock for every user, the other first", 01777, 0, false, kRunLockPath, DUMPER_LOCK_BUSY, 0},
      {"root's private file in /run/lock", 01777, 0600, true, kRunLockPath, DUMPER_LOCK_FAILED, EACCES},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      _exit(Meet(c.runLockMode, c.rootFileMode, c.rootFirst, report[1]));
    }
    close(report[1]);
    Meeting m = {};
    bool got = read(report[0], &m, sizeof m) == (ssize_t)sizeof m;
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CHILD_NO_NAMESPACE) GTEST_SKIP() << "this system allows no mount namespace";
    ASSERT_EQ(WEXITSTATUS(status), CHILD_MET);
    ASSERT_TRUE(got);
    EXPECT_EQ(m.first.status, DUMPER_LOCK_HELD);
    EXPECT_STREQ(m.first.name, c.path);
    EXPECT_STREQ(m.second.name, c.path);
    EXPECT_EQ(m.second.status, c.second);
    EXPECT_EQ(m.second.error, c.error);
    EXPECT_FALSE(m.strayFile) << "a second lock file appeared at the other path";
  }
}

// ---- a wait that is cancelled ----------------------------------------------------

TEST_F(LockTest, ACancelEndsTheWaitButNeverRefusesAFreeLock) {
  CheckCancelledWaits([&] { StartHolder(60000); }, [&] { Stop(SIGKILL); });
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
