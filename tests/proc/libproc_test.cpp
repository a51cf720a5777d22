// Process listing over /proc, on real child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "../shared/child_process.h"
#include "../shared/temp_folder.h"
#include "libproc.h"

namespace {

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
  EXPECT_GE(proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0), int(pids.size() * 4));

  int32_t two[2] = {};
  EXPECT_EQ(proc_listpids(PROC_ALL_PIDS, 0, two, 11), 8);
  EXPECT_EQ(std::vector<int32_t>(two, two + 2), std::vector<int32_t>(pids.begin(), pids.begin() + 2));

  errno = 0;
  EXPECT_EQ(proc_listpids(2, 0, nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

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
    EXPECT_EQ(pathOf(child.pid()), folder / c.file);
  }
}

TEST(ProcName, CutsToTheBuffer) {
  TempFolder folder;
  placeSleepCopy(folder / "averyveryverylongprocessname");
  ChildProcess child(folder / "averyveryverylongprocessname");
  char name[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(proc_name(child.pid(), name, sizeof name), 5);
  EXPECT_STREQ(name, "avery");
}

TEST(ProcPidPath, DeletedExecutableKeepsItsPath) {
  TempFolder folder;
  placeSleepCopy(folder / "vanishing");
  ChildProcess child(folder / "vanishing");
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

  char small[4] = {};
  errno = 0;
  EXPECT_EQ(proc_pidpath(getpid(), small, sizeof small), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(proc_pidpath(getpid(), nullptr, 0), 0);
}
