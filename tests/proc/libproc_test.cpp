// Process listing and process records over /proc, on real child processes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "../shared/child_process.h"
#include "../shared/temp_folder.h"
#include "libproc.h"
#include "wait_for.h"

namespace {

// Asks twice: with no buffer for the bytes needed, then for the pids themselves. The list is cut
// to what the second call filled, so processes that ended in between leave no zeros at the tail.
// Clamping at 0 turns a failing -1 into an empty list instead of a huge size.
std::vector<int32_t> listPids() {
  const int needed = proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
  std::vector<int32_t> pids(size_t(std::max(needed, 0)) / 4);
  const int filled = proc_listpids(PROC_ALL_PIDS, 0, pids.data(), int(pids.size() * 4));
  pids.resize(size_t(std::max(filled, 0)) / 4);
  return pids;
}

std::string nameOf(int pid) {
  char name[256] = {};
  return proc_name(pid, name, sizeof name) > 0 ? name : "";
}

std::string pathOf(int pid) {
  char path[PROC_PIDPATHINFO_MAXSIZE] = {};
  return proc_pidpath(pid, path, sizeof path) > 0 ? path : "";
}

// The pid is copied before the child object is destroyed on return, so callers get the number of a
// process that should no longer exist.
pid_t goneProcess() {
  ChildProcess child("/bin/sleep");
  return child.pid();
}

}  // namespace

TEST(ProcListPids, ListsEveryProcessAndHonoursTheBuffer) {
  ChildProcess child("/bin/sleep");
  const std::vector<int32_t> pids = listPids();
  EXPECT_NE(std::find(pids.begin(), pids.end(), getpid()), pids.end());
  EXPECT_NE(std::find(pids.begin(), pids.end(), child.pid()), pids.end());
  EXPECT_EQ(std::count_if(pids.begin(), pids.end(), [](int32_t pid) { return pid <= 0; }), 0);
  // The size reported without a buffer may exceed the list, but must not be smaller, or listPids()
  // would lose entries.
  EXPECT_GE(proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0), int(pids.size() * 4));

  int32_t two[2] = {};
  // Eleven bytes hold two whole 4-byte pids; the 3 left over stay unused, so the result is 8.
  EXPECT_EQ(proc_listpids(PROC_ALL_PIDS, 0, two, 11), 8);
  EXPECT_EQ(std::vector<int32_t>(two, two + 2), std::vector<int32_t>(pids.begin(), pids.begin() + 2));

  // Cleared first, so that an errno left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(proc_listpids(2, 0, nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

// Linux keeps only 15 bytes of a process name. The 28-byte name must therefore come back whole
// from the executable's path, while the 15-byte one is already complete.
TEST(ProcName, ShortLongAndCutNames) {
  TempFolder folder;
  const struct {
    const char *file;      // the executable's file name
    const char *runAs;     // what is executed: the file itself or a link to it
    const char *expected;  // what proc_name reports
  } cases[] = {
      {"kbd", "kbd", "kbd"},
      {"exactly15bytes_", "exactly15bytes_", "exactly15bytes_"},
      {"averyveryverylongprocessname", "averyveryverylongprocessname", "averyveryverylongprocessname"},
      // Run through a link, the executable's own name does not continue the cut name.
      {"sleeper", "alinkwithalongername", "alinkwithalonge"},
  };
  for (const auto &c : cases) {
    placeSleepCopy(folder / c.file);
    if (strcmp(c.file, c.runAs) != 0) std::filesystem::create_symlink(folder / c.file, folder / c.runAs);
    ChildProcess child(folder / c.runAs);
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(nameOf(child.pid()), c.expected) << c.runAs;
    // The path is that of the real file even when the child was started through the link, which is
    // why the link's cut name cannot be completed from it.
    EXPECT_EQ(pathOf(child.pid()), folder / c.file);
  }
}

TEST(ProcName, CutsToTheBuffer) {
  TempFolder folder;
  placeSleepCopy(folder / "averyveryverylongprocessname");
  ChildProcess child(folder / "averyveryverylongprocessname");
  // Filled with 'x' so that the terminator has to come from the call: 5 characters plus the null
  // fill all 6 bytes, and the returned length leaves the null out.
  char name[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(proc_name(child.pid(), name, sizeof name), 5);
  EXPECT_STREQ(name, "avery");
}

TEST(ProcPidPath, DeletedExecutableKeepsItsPath) {
  TempFolder folder;
  placeSleepCopy(folder / "vanishing");
  ChildProcess child(folder / "vanishing");
  // Linux marks the /proc link of a removed executable with " (deleted)"; neither the path nor the
  // name may show that suffix.
  std::filesystem::remove(folder / "vanishing");
  EXPECT_EQ(pathOf(child.pid()), folder / "vanishing");
  EXPECT_EQ(nameOf(child.pid()), "vanishing");
}

TEST(ProcPidPath, FailuresAsThePlatformReportsThem) {
  const pid_t gone = goneProcess();
  char buffer[PROC_PIDPATHINFO_MAXSIZE] = {};
  errno = 0;
  EXPECT_EQ(proc_name(gone, buffer, sizeof buffer), 0);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(proc_pidpath(gone, buffer, sizeof buffer), 0);
  EXPECT_EQ(errno, ENOENT);

  // Too short for the path: proc_pidpath fails outright, where proc_name would cut the text to
  // fit.
  char small[4] = {};
  errno = 0;
  EXPECT_EQ(proc_pidpath(getpid(), small, sizeof small), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(proc_pidpath(getpid(), nullptr, 0), 0);
}

namespace {

// Success is the full record size as return value. A failure is recorded but does not stop the
// test, since gtest's ASSERT macros cannot be used in a function that returns a value; the caller
// then gets whatever the zeroed record holds.
proc_bsdinfo infoOf(int pid) {
  proc_bsdinfo info{};
  EXPECT_EQ(proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE), PROC_PIDTBSDINFO_SIZE) << pid;
  return info;
}

// The name in the stat line may itself hold spaces and parentheses, so the last ')' is the one
// that closes it. In "12 (a) b) S 1" that is index 8, and the state letter is at 10. An unreadable
// or short line gives '?', which matches no state the tests wait for.
char stateOf(pid_t pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Waits (generously) until the child's state letter is `state`.
bool reachesState(pid_t pid, char state) {
  return test_support::waitFor([&] { return stateOf(pid) == state; }, std::chrono::seconds(30));
}

}  // namespace

TEST(ProcPidInfo, DescribesAProcess) {
  const proc_bsdinfo self = infoOf(getpid());
  EXPECT_EQ(self.pbi_pid, uint32_t(getpid()));
  EXPECT_EQ(self.pbi_ppid, uint32_t(getppid()));
  EXPECT_EQ(self.pbi_pgid, uint32_t(getpgrp()));
  EXPECT_EQ(self.pbi_uid, geteuid());
  EXPECT_EQ(self.pbi_ruid, getuid());
  EXPECT_EQ(self.pbi_gid, getegid());
  // The process is running while it reads its own record, so its state is certain here; the
  // child's is only checked after a wait.
  EXPECT_EQ(self.pbi_status, uint32_t(SRUN));
  EXPECT_EQ(self.pbi_flags & PROC_FLAG_INEXIT, 0u);
  EXPECT_EQ(self.pbi_nice, getpriority(PRIO_PROCESS, 0));

  TempFolder folder;
  placeSleepCopy(folder / "a (name) with)parens");
  ChildProcess child(folder / "a (name) with)parens");
  const proc_bsdinfo info = infoOf(child.pid());
  EXPECT_STREQ(info.pbi_comm, "a (name) with)p");  // cut at 15 bytes, as Linux keeps it
  EXPECT_EQ(info.pbi_ppid, uint32_t(getpid()));
  ASSERT_TRUE(reachesState(child.pid(), 'S'));
  EXPECT_EQ(infoOf(child.pid()).pbi_status, uint32_t(SSLEEP));
  // Counted from boot: stable for one process, never earlier for a later one.
  const uint64_t childStart = info.pbi_start_tvsec * 1000000 + info.pbi_start_tvusec;
  // Seconds and microseconds are joined before comparing: 13 s 100000 is later than 12 s 900000
  // although its microsecond part is smaller.
  EXPECT_GE(childStart, self.pbi_start_tvsec * 1000000 + self.pbi_start_tvusec);
  const proc_bsdinfo again = infoOf(child.pid());
  EXPECT_EQ(again.pbi_start_tvsec * 1000000 + again.pbi_start_tvusec, childStart);
}

TEST(ProcPidInfo, ZombiesAndStoppedProcesses) {
  ChildProcess stopped("/bin/sleep");
  kill(stopped.pid(), SIGSTOP);
  // The signal takes effect asynchronously, so the record is read only once /proc shows the stop.
  ASSERT_TRUE(reachesState(stopped.pid(), 'T'));
  EXPECT_EQ(infoOf(stopped.pid()).pbi_status, uint32_t(SSTOP));

  pid_t zombie = 0;
  char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
  // Spawned directly so that the test decides when to reap it: the ended child stays a zombie
  // until the waitpid below.
  ASSERT_EQ(posix_spawn(&zombie, "/bin/true", nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(reachesState(zombie, 'Z'));
  EXPECT_EQ(infoOf(zombie).pbi_status, uint32_t(SZOMB));
  waitpid(zombie, nullptr, 0);
}

TEST(ProcPidInfo, RealEffectiveAndSavedUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "changing users needs root";
  const pid_t child = fork();
  if (child == 0) {
    // Real, effective and saved ids all differ within each triple, so a record that swaps two of
    // them fails. The forked child leaves through _exit, which skips the exit handlers it
    // inherited from the test.
    if (setresgid(65534, 65533, 65532) != 0 || setresuid(65534, 0, 65533) != 0) _exit(1);
    pause();
    _exit(0);
  }
  // Sleeping means the child has got to pause() with its new ids. If changing them failed, it has
  // exited and is a zombie, so the wait fails instead of the checks below.
  ASSERT_TRUE(reachesState(child, 'S'));
  const proc_bsdinfo info = infoOf(child);
  EXPECT_EQ(info.pbi_ruid, 65534u);
  EXPECT_EQ(info.pbi_uid, 0u);
  EXPECT_EQ(info.pbi_svuid, 65533u);
  EXPECT_EQ(info.pbi_rgid, 65534u);
  EXPECT_EQ(info.pbi_gid, 65533u);
  EXPECT_EQ(info.pbi_svgid, 65532u);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(ProcPidInfo, FailuresAsThePlatformReportsThem) {
  proc_bsdinfo info{};
  // One fault per row: a process that is gone, a buffer one byte short, a flavor other than
  // PROC_PIDTBSDINFO, and pid 0, which is reported like a missing process.
  const struct {
    int pid, flavor, size, error;
  } cases[] = {
      {goneProcess(), PROC_PIDTBSDINFO, PROC_PIDTBSDINFO_SIZE, ENOENT},
      {getpid(), PROC_PIDTBSDINFO, PROC_PIDTBSDINFO_SIZE - 1, ENOMEM},
      {getpid(), 2, PROC_PIDTBSDINFO_SIZE, EINVAL},
      {0, PROC_PIDTBSDINFO, PROC_PIDTBSDINFO_SIZE, ENOENT},
  };
  for (const auto &c : cases) {
    errno = 0;
    EXPECT_EQ(proc_pidinfo(c.pid, c.flavor, 0, &info, c.size), 0) << c.pid << " " << c.flavor << " " << c.size;
    EXPECT_EQ(errno, c.error) << c.pid << " " << c.flavor << " " << c.size;
  }
}
