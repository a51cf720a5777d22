// The Linux backend on real child processes: the contract it shares with the simulated kernel,
// bands through oom_score_adj, the whole priority list, nice values on every thread (memory
// limits: memory_cgroup_test.cpp).
// Machines without CAP_SYS_RESOURCE refuse bands above 100 (adj below 0) with EACCES.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "darwin_priority.h"
#include "jetsam_band.h"
#include "kernel_contract.h"
#include "memorystatus.h"

namespace {

using kernel_contract::listed;
using kernel_contract::priorityList;
using kernel_contract::setBand;

std::string fileText(const std::string &path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

int adjOf(pid_t pid) { return atoi(fileText("/proc/" + std::to_string(pid) + "/oom_score_adj").c_str()); }

struct LinuxKernel {
  class Process {
   public:
    pid_t pid() const { return child_.pid(); }

   private:
    SleepingChild child_;
  };

  static constexpr int32_t kHandedBackBand = 100;  // adj 0, the Linux default
  static void expectBandStored(pid_t pid, int32_t band) { EXPECT_EQ(adjOf(pid), memorystatus_linux::adjForBand(band)); }
};

}  // namespace

// The suite's own names live in its namespace.
namespace kernel_contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Linux, KernelContract, ::LinuxKernel);
}  // namespace kernel_contract

namespace {

TEST(LinuxBackend, BandsAboveForegroundAreSetExactlyOrRefusedWithEacces) {
  SleepingChild child;
  ASSERT_EQ(setBand(child.pid(), 30), 0);
  for (int32_t band : {101, 160, 190, 210}) {
    SCOPED_TRACE(band);
    errno = 0;
    int result = setBand(child.pid(), band);
    if (result == 0) {
      EXPECT_EQ(listed(child.pid())->priority, band);
      ASSERT_EQ(setBand(child.pid(), 30), 0);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(errno, EACCES);  // no CAP_SYS_RESOURCE: the kernel's own answer
      EXPECT_EQ(adjOf(child.pid()), 700);
    }
  }
}

TEST(LinuxBackend, PriorityListHasEveryProcessWithABandInRange) {
  SleepingChild child;
  std::vector<memorystatus_priority_entry_t> list = priorityList();
  bool self = false;
  for (const memorystatus_priority_entry_t &entry : list) {
    EXPECT_GE(entry.priority, 0);
    EXPECT_LE(entry.priority, JETSAM_PRIORITY_MAX);
    self = self || entry.pid == getpid();
  }
  EXPECT_TRUE(self);
  EXPECT_TRUE(listed(child.pid()).has_value());
}

// The thread with the highest id, which is not the main thread when there are others.
pid_t lastThreadOf(pid_t pid) {
  pid_t last = 0;
  DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  while (dir != nullptr) {
    const dirent *entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] != '.') last = std::max(last, static_cast<pid_t>(atoi(entry->d_name)));
  }
  if (dir != nullptr) closedir(dir);
  return last;
}

TEST(LinuxBackend, NiceValueReachesEveryThread) {
  SleepingChild child(3);
  std::string tasks = "/proc/" + std::to_string(child.pid()) + "/task";
  ASSERT_EQ(darwin::setpriority(PRIO_PROCESS, child.pid(), 5), 0) << strerror(errno);

  int threads = 0;
  DIR *dir = opendir(tasks.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    ++threads;
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(atoi(entry->d_name))), 5) << "thread " << entry->d_name;
  }
  closedir(dir);
  EXPECT_EQ(threads, 4);
  EXPECT_EQ(darwin::getpriority(PRIO_PROCESS, child.pid()), 5);

  // One thread changed on its own: the main thread's value hides it, the range shows it.
  int lowest = 0;
  int highest = 0;
  ASSERT_EQ(darwin::getpriority_range(child.pid(), &lowest, &highest), 0);
  EXPECT_EQ(std::pair(lowest, highest), std::pair(5, 5));
  ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(lastThreadOf(child.pid())), 9), 0);
  EXPECT_EQ(darwin::getpriority(PRIO_PROCESS, child.pid()), 5);
  ASSERT_EQ(darwin::getpriority_range(child.pid(), &lowest, &highest), 0);
  EXPECT_EQ(std::pair(lowest, highest), std::pair(5, 9));
}

}  // namespace
