// The Linux backend on real child processes: bands through oom_score_adj and the priority list,
// nice values on every thread, recorded states, gone pids (memory limits: memory_cgroup_test.cpp).
// Machines without CAP_SYS_RESOURCE refuse bands above 100 (adj below 0) with EACCES.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "darwin_priority.h"
#include "memorystatus.h"

namespace {

constexpr size_t kEntrySize = sizeof(memorystatus_priority_entry_t);

int setBand(pid_t pid, int32_t band, uint32_t flags = MEMORYSTATUS_SET_PRIORITY_ASSERTION) {
  memorystatus_priority_properties_t properties{};
  properties.priority = band;
  return memorystatus_control(MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES, pid, flags, &properties, sizeof properties);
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

}  // namespace
