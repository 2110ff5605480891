/* userns_run CMD [ARGS...]
 * Runs CMD as root of a new user, mount and PID namespace, with host ids
 * 0-65535 mapped one to one, so it may mount binfmt_misc, proc and bind
 * mounts of its own and chroot. Nothing it mounts is seen outside.
 * Stands in for `unshare --map-users`, whose newuidmap is not installed. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

static void die(const char *what) {
  perror(what);
  _exit(111);
}

static void write_map(pid_t pid, const char *file) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, file);
  int fd = open(path, O_WRONLY);
  const char map[] = "0 0 65536\n";
  if (fd < 0 || write(fd, map, sizeof map - 1) != (ssize_t)(sizeof map - 1)) die(path);
  close(fd);
}

static int wait_status(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: userns_run CMD [ARGS...]\n");
    return 2;
  }
  /* The child unshares, then waits on `go` until the parent has written its
     id maps (only a process outside the namespace may). */
  int ready[2], go[2];
  char byte = 0;
  if (pipe(ready) || pipe(go)) die("pipe");
  pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID)) die("unshare");
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(111);
    if (setresgid(0, 0, 0) || setresuid(0, 0, 0)) die("setresuid");
    if (mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL)) die("mount --make-rprivate /");
    /* The first process forked after CLONE_NEWPID is the namespace's init. */
    pid_t init = fork();
    if (init < 0) die("fork");
    if (init == 0) {
      execvp(argv[1], argv + 1);
      die(argv[1]);
    }
    _exit(wait_status(init));
  }
  if (read(ready[0], &byte, 1) != 1) return 111;
  write_map(child, "uid_map");
  write_map(child, "gid_map");
  if (write(go[1], &byte, 1) != 1) return 111;
  return wait_status(child);
}
