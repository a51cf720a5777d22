// The Linux backend on real child processes: bands through oom_score_adj and the priority list,
// nice values on every thread, memory limits in cgroups of ours, recorded states, gone pids.
// Machines without CAP_SYS_RESOURCE refuse bands above 100 (adj below 0) with EACCES.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cgroup_tree.h"
#include "child_process.h"
#include "darwin_priority.h"
#include "memorystatus.h"
#include "process_identity.h"

namespace {

using memorystatus_linux::MemoryCgroupTree;
using memorystatus_linux::ProcessIdentity;

constexpr size_t kEntrySize = sizeof(memorystatus_priority_entry_t);

int setBand(pid_t pid, int32_t band, uint32_t flags = MEMORYSTATUS_SET_PRIORITY_ASSERTION) {
  memorystatus_priority_properties_t properties{};
  properties.priority = band;
  return memorystatus_control(MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES, pid, flags, &properties, sizeof properties);
}

int setLimits(pid_t pid, int32_t active, int32_t inactive) {
  memorystatus_memlimit_properties_t limits{active, active > 0 ? 1u : 0u, inactive, inactive > 0 ? 1u : 0u};
  return memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, pid, 0, &limits, sizeof limits);
}

memorystatus_memlimit_properties_t getLimits(pid_t pid) {
  memorystatus_memlimit_properties_t limits{-5, 9, -5, 9};
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, pid, 0, &limits, sizeof limits), 0);
  return limits;
}

std::string fileText(const std::string &path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

int adjOf(pid_t pid) { return atoi(fileText("/proc/" + std::to_string(pid) + "/oom_score_adj").c_str()); }

std::vector<memorystatus_priority_entry_t> priorityList(pid_t pid = 0) {
  int needed = memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, pid, 0, nullptr, 0);
  EXPECT_GT(needed, 0);
  EXPECT_EQ(needed % kEntrySize, 0u);
  std::vector<memorystatus_priority_entry_t> entries(static_cast<size_t>(needed) / kEntrySize + 10);
  int filled = memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, pid, 0, entries.data(), entries.size() * kEntrySize);
  EXPECT_EQ(filled % kEntrySize, 0u);
  entries.resize(filled > 0 ? static_cast<size_t>(filled) / kEntrySize : 0);
  return entries;
}

std::optional<memorystatus_priority_entry_t> listed(pid_t pid) {
  for (const memorystatus_priority_entry_t &entry : priorityList()) {
    if (entry.pid == pid) return entry;
  }
  return std::nullopt;
}

// The memory cgroup a process is in, as /proc/PID/cgroup names it for the v1 hierarchy or v2.
std::string memoryCgroupOf(pid_t pid, bool unified) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  for (std::string line; std::getline(in, line);) {
    size_t first = line.find(':');
    size_t second = line.find(':', first + 1);
    std::string controllers = line.substr(first + 1, second - first - 1);
    bool match = unified ? line.compare(0, 3, "0::") == 0 : ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (match) return line.substr(second + 1);
  }
  return "";
}

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

TEST(LinuxBackend, BandsAtOrBelowForegroundRoundTripThroughOomScoreAdj) {
  SleepingChild child;
  const struct {
    int32_t band;
    uint32_t flags;
    int adj;
    int32_t readBack;
  } steps[] = {
      {30, 1, 700, 30}, {0, 1, 1000, 0}, {100, 1, 0, 100}, {-2, 1, 1000, 0},
      {0, 0, 0, 100},  // handed back: the system's default
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(::testing::Message() << "band " << step.band << " flags " << step.flags);
    ASSERT_EQ(setBand(child.pid(), step.band, step.flags), 0) << strerror(errno);
    EXPECT_EQ(adjOf(child.pid()), step.adj);
    std::optional<memorystatus_priority_entry_t> entry = listed(child.pid());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->priority, step.readBack);
    std::vector<memorystatus_priority_entry_t> alone = priorityList(child.pid());
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].priority, step.readBack);
  }
}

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

TEST(LinuxBackend, BandsOutsideTheRangeAreEinval) {
  SleepingChild child;
  ASSERT_EQ(setBand(child.pid(), 30), 0);
  for (int32_t band : {999, 211, -3}) {
    SCOPED_TRACE(band);
    errno = 0;
    EXPECT_EQ(setBand(child.pid(), band), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(adjOf(child.pid()), 700);
}

TEST(LinuxBackend, PriorityListHasEveryProcessInWholeEntries) {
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

  memorystatus_priority_entry_t room[3];
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, room, 2 * kEntrySize + 10),
            static_cast<int>(2 * kEntrySize));
  errno = 0;
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, 0, 0, room, kEntrySize - 1), -1);
  EXPECT_EQ(errno, EINVAL);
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
}

TEST(LinuxBackend, RecordedStatesRoundTripPerProcess) {
  SleepingChild child;
  SleepingChild other;
  const pid_t pid = child.pid();
  int32_t off = 0;
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, pid, 0, nullptr, 0), 1);
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, pid, 0, &off, sizeof off), 0);
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE, pid, 0, &off, sizeof off), 0);
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE, pid, 0, nullptr, 0), 0);
  ASSERT_EQ(darwin::setpriority(PRIO_DARWIN_ROLE, pid, PRIO_DARWIN_ROLE_UI_FOCAL), 0);

  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, pid, 0, nullptr, 0), 0);
  EXPECT_EQ(darwin::getpriority(PRIO_DARWIN_ROLE, pid), PRIO_DARWIN_ROLE_UI_FOCAL);
  EXPECT_EQ(listed(pid)->state, static_cast<uint32_t>(MEMORYSTATUS_STATE_ELEVATED_INACTIVE));

  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, other.pid(), 0, nullptr, 0), 1);
  EXPECT_EQ(darwin::getpriority(PRIO_DARWIN_ROLE, other.pid()), PRIO_DARWIN_ROLE_DEFAULT);
  EXPECT_EQ(listed(other.pid())->state, static_cast<uint32_t>(MEMORYSTATUS_STATE_MANAGED | MEMORYSTATUS_STATE_FREEZABLE));

  int32_t on = 1;
  ASSERT_EQ(memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, pid, 0, &on, sizeof on), 0);
  EXPECT_EQ(memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, pid, 0, nullptr, 0), 1);
}

TEST(LinuxBackend, GonePidIsEsrchForEveryCall) {
  pid_t gone;
  {
    SleepingChild child;
    gone = child.pid();
  }
  memorystatus_priority_properties_t priority{};
  memorystatus_memlimit_properties_t limits{100, 1, 50, 1};
  int32_t state = 1;
  const struct {
    const char *name;
    std::function<int()> call;
  } calls[] = {
      {"set priority", [&] { return memorystatus_control(2, gone, 1, &priority, sizeof priority); }},
      {"set limits", [&] { return memorystatus_control(7, gone, 0, &limits, sizeof limits); }},
      {"get limits", [&] { return memorystatus_control(8, gone, 0, &limits, sizeof limits); }},
      {"elevated on", [&] { return memorystatus_control(14, gone, 0, nullptr, 0); }},
      {"elevated off", [&] { return memorystatus_control(15, gone, 0, nullptr, 0); }},
      {"set managed", [&] { return memorystatus_control(16, gone, 0, &state, sizeof state); }},
      {"get managed", [&] { return memorystatus_control(17, gone, 0, nullptr, 0); }},
      {"set freezable", [&] { return memorystatus_control(18, gone, 0, &state, sizeof state); }},
      {"list of one", [&] { return memorystatus_control(1, gone, 0, nullptr, 0); }},
      {"nice read", [&] { return darwin::getpriority(PRIO_PROCESS, gone); }},
      {"nice set", [&] { return darwin::setpriority(PRIO_PROCESS, gone, 5); }},
      {"role read", [&] { return darwin::getpriority(PRIO_DARWIN_ROLE, gone); }},
      {"role set", [&] { return darwin::setpriority(PRIO_DARWIN_ROLE, gone, 1); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// Memory limits need a memory cgroup controller this process may create cgroups in.
class LinuxMemoryLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (memorystatus_linux::findMemoryCgroupTree(tree_) != 0) {
      GTEST_SKIP() << "no memory cgroup controller on this machine (" << strerror(errno) << ")";
    }
    SleepingChild probe;
    if (setLimits(probe.pid(), 64, 0) != 0) {
      int err = errno;
      if (err == EACCES || err == EPERM || err == EROFS || err == EBUSY) {
        GTEST_SKIP() << "the memory cgroup controller is not usable here: " << strerror(err);
      }
      FAIL() << "setting a limit failed: " << strerror(err);
    }
    setLimits(probe.pid(), 0, 0);
  }

  std::string folderOf(pid_t pid) {
    ProcessIdentity identity;
    EXPECT_TRUE(memorystatus_linux::readProcessIdentity(pid, identity));
    return tree_.folderOf(tree_.ourCgroupFor(identity));
  }

  MemoryCgroupTree tree_;
};

TEST_F(LinuxMemoryLimits, SetReadBackAndRemoved) {
  SleepingChild child;
  const std::string own = memoryCgroupOf(getpid(), tree_.unified);
  const std::string folder = folderOf(child.pid());
  ASSERT_EQ(setLimits(child.pid(), 64, 32), 0) << strerror(errno);

  memorystatus_memlimit_properties_t limits = getLimits(child.pid());
  EXPECT_EQ(limits.memlimit_active, 64);
  EXPECT_EQ(limits.memlimit_active_attr, static_cast<uint32_t>(MEMORYSTATUS_MEMLIMIT_ATTR_FATAL));
  EXPECT_EQ(limits.memlimit_inactive, 32);
  EXPECT_EQ(limits.memlimit_inactive_attr, 0u);
  EXPECT_EQ(listed(child.pid())->limit, 64);
  EXPECT_EQ(fileText(folder + (tree_.unified ? "/memory.max" : "/memory.limit_in_bytes")), std::to_string(64 << 20));
  const std::string childCgroup = memoryCgroupOf(child.pid(), tree_.unified);
  EXPECT_EQ(childCgroup.substr(0, own.size() + 1), (own == "/" ? "" : own) + "/");
  EXPECT_EQ(childCgroup.find('/', own.size() + 1), std::string::npos) << childCgroup << " is not a child of " << own;

  ASSERT_EQ(setLimits(child.pid(), 128, 0), 0) << strerror(errno);
  limits = getLimits(child.pid());
  EXPECT_EQ(limits.memlimit_active, 128);
  EXPECT_EQ(limits.memlimit_inactive, 0);

  ASSERT_EQ(setLimits(child.pid(), -1, 0), 0) << strerror(errno);
  limits = getLimits(child.pid());
  EXPECT_EQ(limits.memlimit_active, 0);
  EXPECT_EQ(limits.memlimit_active_attr, 0u);
  EXPECT_EQ(limits.memlimit_inactive, 0);
  EXPECT_EQ(memoryCgroupOf(child.pid(), tree_.unified), memoryCgroupOf(getpid(), tree_.unified));
  EXPECT_FALSE(exists(folder));
}

TEST_F(LinuxMemoryLimits, ReachingTheActiveLimitKillsAndTheEmptyCgroupGoes) {
  SleepingChild child;
  SleepingChild bystander;
  const std::string folder = folderOf(child.pid());
  ASSERT_EQ(setLimits(child.pid(), 16, 0), 0) << strerror(errno);
  EXPECT_FALSE(child.touchMemory(64));
  int status = child.reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  // Any later change of limits clears cgroups of ours whose process is gone.
  ASSERT_EQ(setLimits(bystander.pid(), 0, 0), 0) << strerror(errno);
  EXPECT_FALSE(exists(folder));
}

TEST_F(LinuxMemoryLimits, ProcessBelowTheLimitKeepsRunning) {
  SleepingChild child;
  ASSERT_EQ(setLimits(child.pid(), 64, 0), 0) << strerror(errno);
  EXPECT_TRUE(child.touchMemory(16));
  ASSERT_EQ(setLimits(child.pid(), 0, 0), 0);
}

}  // namespace
