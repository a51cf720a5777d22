// Posting a notification as another user, from a forked child.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "idle_threads.h"
#include "notify.h"

// Posts `name` from a child process running as `uid` (and group `uid`); true when the post succeeded.
inline bool postAs(uid_t uid, const char *name) {
  waitForOtherThreadsToIdle();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(2);
    _exit(notify_post(name) == NOTIFY_STATUS_OK ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
