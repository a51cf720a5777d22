// proc_pididentity gives, from its two reads, what proc_name, proc_pidpath and proc_pidinfo give.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "../shared/child_process.h"
#include "../shared/temp_folder.h"
#include "libproc.h"

TEST(ProcPidIdentity, AgreesWithTheSeparateCalls) {
  TempFolder folder;
  // Short, exactly 15 bytes, longer (the cut name made whole), and deleted after its start.
  const char *files[] = {"kbd", "exactly15bytes_", "averyveryverylongprocessname", "vanishing"};
  for (const char *file : files) {
    placeSleepCopy(folder / file);
    ChildProcess child(folder / file);
    ASSERT_GT(child.pid(), 0);
    // Removed only once the child has been started from it; the identity must still carry the
    // original path and name.
    if (strcmp(file, "vanishing") == 0) std::filesystem::remove(folder / file);
    proc_identity identity;
    ASSERT_EQ(proc_pididentity(child.pid(), &identity), 0) << file;
    char name[256] = {}, path[PROC_PIDPATHINFO_MAXSIZE] = {};
    proc_name(child.pid(), name, sizeof name);
    proc_pidpath(child.pid(), path, sizeof path);
    proc_bsdinfo info{};
    ASSERT_EQ(proc_pidinfo(child.pid(), PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE), PROC_PIDTBSDINFO_SIZE);
    EXPECT_STREQ(identity.name, name) << file;
    // Compared with the known file name too, because agreement alone would also hold if both calls
    // returned the same wrong name.
    EXPECT_STREQ(identity.name, file);
    EXPECT_STREQ(identity.path, path) << file;
    // Both parts of the start time must match exactly, which works because the value stays fixed
    // for the life of a process.
    EXPECT_EQ(identity.start_tvsec, info.pbi_start_tvsec) << file;
    EXPECT_EQ(identity.start_tvusec, info.pbi_start_tvusec) << file;
  }
}

TEST(ProcPidIdentity, KernelThreadsAndGoneProcesses) {
  // kthreadd: a name and no executable.
  proc_identity identity;
  // Pid 2 is kthreadd only in the initial pid namespace, so this test has to run there. Having no
  // executable is not a failure: the call still returns 0, with an empty path.
  ASSERT_EQ(proc_pididentity(2, &identity), 0);
  EXPECT_STREQ(identity.name, "kthreadd");
  EXPECT_STREQ(identity.path, "");

  pid_t gone = 0;
  {
    // The inner scope ends the child before the lookup; its pid is copied out first.
    ChildProcess child("/bin/sleep");
    gone = child.pid();
  }
  errno = 0;
  // Failure is -1 here and success 0, unlike proc_name and proc_pidpath, where 0 means failure.
  EXPECT_EQ(proc_pididentity(gone, &identity), -1);
  EXPECT_EQ(errno, ENOENT);
}
