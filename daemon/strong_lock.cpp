/*
 * Remembers what the kernel held for each locked target right after its settings were applied, and
 * puts it back when a periodic look finds it changed. holdOrReleaseStrongLock records the first
 * process, holdAppProcessInStrongLock adds others to that entry, and a timer kept while the table
 * has entries calls runStrongLockLook. The look works from a copy, checks each target again under
 * the locks, then corrects, updates the status table and logs. The application lock is taken
 * before the table's mutex; taking them the other way round could deadlock.
 */
#include "strong_lock.h"

#include <utility>
#include <vector>

#include "daemon.h"
#include "daemon_queues.h"
#include "dispatch.h"
#include "kernel_interface.h"
#include "log.h"
#include "queue_check.h"
#include "scheduling_timings.h"
#include "settings_in_force.h"
#include "status_file.h"

using Clock = std::chrono::steady_clock;
using Held = StrongLocks::Held;
using AppProcess = StrongLocks::AppProcess;

namespace {

constexpr std::chrono::seconds kLinesApart{10};

StrongLocks &locks() { return currentDaemon().strongLocks; }
std::map<std::string, Held> &lockTable() { return locks().table; }

// Called with the table's mutex held: the look runs while anything is locked, and only then.
void armOrCancelLook() {
  dispatch::SourcePtr &lookTimer = locks().lookTimer;
  if (lockTable().empty()) {
    if (lookTimer) dispatch::source_cancel(lookTimer);
    // Cleared so that the next lock creates a fresh timer instead of finding a cancelled one.
    lookTimer = nullptr;
    return;
  }
  // A running timer keeps its rhythm; setting it again at each application could push the look
  // back time after time.
  if (lookTimer) return;
  const SchedulingTimings timings = schedulingTimings();
  lookTimer = dispatch::source_timer_create(debounceQueue());
  dispatch::source_set_timer(lookTimer, timings.strongLockLook, timings.strongLockLook, timings.strongLockLeeway);
  dispatch::source_set_event_handler(lookTimer, runStrongLockLook);
  dispatch::resume(lookTimer);
}

// Builds the request from the settings, whereas the look compares against the limits read back at
// lock time, as the kernel may report other numbers than were asked for. Only limits of 1 or more
// are fatal: active 300 with inactive -1 gives the fatal flag to the active one alone. Both values
// must be set, or value() throws.
memorystatus_memlimit_properties_t limitsOf(const vantrell::TargetSettings &settings) {
  const int32_t active = settings.memLimitActive.value();
  const int32_t inactive = settings.memLimitInactive.value();
  return {active, active >= 1 ? MEMORYSTATUS_MEMLIMIT_ATTR_FATAL : 0u, inactive,
          inactive >= 1 ? MEMORYSTATUS_MEMLIMIT_ATTR_FATAL : 0u};
}

// Whether the process sits where its limits of ours are: a cgroup of ours, or under systemd the unit
// that carries them (a process moved out of it reads no limits there).
bool sitsInPlaceOfOurs(int32_t pid) {
  return systemdRuns() ? systemdUnitRecord(pid).has_value() : memoryCgroupHome(pid).has_value();
}

// What a process moved out of its place of ours is shown as.
std::string movedOutText() { return systemdRuns() ? "移出单元" : "移出 cgroup"; }

std::string limitsText(int32_t active, int32_t inactive) {
  return "Act:" + std::to_string(active) + " Inact:" + std::to_string(inactive);
}

// Puts back what changed; each change as "what was -> what is again".
std::vector<std::string> correct(const Held &held) {
  std::vector<std::string> changes;
  int lowest = 0;
  int highest = 0;
  if (held.nice && darwin::getpriority_range(held.pid, &lowest, &highest) == 0 &&
      (lowest != *held.nice || highest != *held.nice)) {
    darwin::setpriority(PRIO_PROCESS, held.pid, *held.nice);
    // Names one end of the threads' range that is off: held at -10 with threads from -10 to 0,
    // lowest matches, so the text reads "0 -> -10".
    const int found = lowest != *held.nice ? lowest : highest;
    changes.push_back("优先级 " + std::to_string(found) + " -> " + std::to_string(*held.nice));
  }
  if (held.band) {
    const int32_t band = getActualJetsam(held.pid);
    // An unreadable band is no proof of a change, so it is left alone.
    if (band != kUnknownJetsam && band != *held.band) {
      setPriorityProperties(held.pid, *held.band, MEMORYSTATUS_SET_PRIORITY_ASSERTION);
      changes.push_back("内存优先级 " + std::to_string(band) + " -> " + std::to_string(*held.band));
    }
  }
  if (held.limits) {
    const bool inOurCgroup = sitsInPlaceOfOurs(held.pid);
    const memorystatus_memlimit_properties_t now = getMemlimitProperties(held.pid);
    // The place is checked as well as the numbers, because outside it the numbers read say nothing
    // about our limits.
    if (!inOurCgroup || now.memlimit_active != held.limits->memlimit_active ||
        now.memlimit_inactive != held.limits->memlimit_inactive) {
      setMemlimitProperties(held.pid, limitsOf(held.config.settings()));
      const std::string was = inOurCgroup ? limitsText(now.memlimit_active, now.memlimit_inactive) : movedOutText();
      changes.push_back("内存限制 " + was + " -> " +
                        limitsText(held.limits->memlimit_active, held.limits->memlimit_inactive));
    }
  }
  if (held.cpuWeight) {
    // 0: the process was moved out of its cgroup of ours.
    const uint32_t now = getCpuWeight(held.pid);
    if (now != *held.cpuWeight) {
      // Asks for the weight derived from the configured nice value, while the comparison above
      // uses the weight the kernel reported when the lock was made.
      setCpuWeight(held.pid, cpuWeightOfNice(held.config.settings().niceValue.value()));
      const std::string was = now != 0 ? std::to_string(now) : movedOutText();
      changes.push_back("CPU权重 " + was + " -> " + std::to_string(*held.cpuWeight));
    }
  }
  return changes;
}

// The same for another process of the app; its limits and weight are the first process's cgroup
// (under systemd its unit, which the first process's look keeps).
std::vector<std::string> correctAppProcess(const Held &held, int32_t pid) {
  std::vector<std::string> changes;
  int lowest = 0;
  int highest = 0;
  if (held.nice && darwin::getpriority_range(pid, &lowest, &highest) == 0 &&
      (lowest != *held.nice || highest != *held.nice)) {
    darwin::setpriority(PRIO_PROCESS, pid, *held.nice);
    const int found = lowest != *held.nice ? lowest : highest;
    changes.push_back("优先级 " + std::to_string(found) + " -> " + std::to_string(*held.nice));
  }
  if (held.band) {
    const int32_t band = getActualJetsam(pid);
    if (band != kUnknownJetsam && band != *held.band) {
      setPriorityProperties(pid, *held.band, MEMORYSTATUS_SET_PRIORITY_ASSERTION);
      changes.push_back("内存优先级 " + std::to_string(band) + " -> " + std::to_string(*held.band));
    }
  }
  // The first process's cgroup is the yardstick, so correct() has to run on that process before
  // this does.
  if (held.limits && !systemdRuns() && memoryCgroupHome(pid) != memoryCgroupHome(held.pid)) {
    joinProcess(pid, held.pid);
    changes.push_back("内存限制 " + movedOutText() + " -> " +
                      limitsText(held.limits->memlimit_active, held.limits->memlimit_inactive));
  }
  return changes;
}

std::string joined(const std::vector<std::string> &parts) {
  std::string text;
  for (const std::string &part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace

void holdOrReleaseStrongLock(const std::string &name, const vantrell::AppConfig &config, int32_t pid, int nice,
                             int32_t band) {
  const vantrell::TargetSettings &settings = config.settings();
  if (!settings.stripsManagement().value_or(false)) {
    // releaseStrongLock takes the table's mutex itself, so this must stay ahead of the guard
    // below.
    releaseStrongLock(name);
    return;
  }
  const std::optional<uint64_t> startTime = processStartTime(pid);
  // Without a start time the process could not be told from a later one with the same pid. An
  // older entry stays until the look finds that its process is gone.
  if (!startTime) return;
  Held held{pid, *startTime, config, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
  // A value the kernel did not take is not held: with a target of -10 and 0 read back, held.nice
  // stays empty and the look skips it.
  if (nice == settings.niceTarget()) held.nice = nice;
  // Band 0 hands the process back to the system, and -1 leaves the band alone: nothing to hold.
  if (settings.jetsamPriority.value() >= 1 && band != kUnknownJetsam) held.band = band;
  if (settings.hasMemoryLimits() && sitsInPlaceOfOurs(pid)) held.limits = getMemlimitProperties(pid);
  if (settings.hasCpuWeight()) {
    const uint32_t weight = getCpuWeight(pid);
    if (weight != 0) held.cpuWeight = weight;
  }
  std::lock_guard<std::mutex> guard(locks().mutex);
  // A name not yet in the table gets a blank entry with pid 0, so the comparison below fails for a
  // real pid and the lock starts with no earlier line.
  Held &entry = lockTable()[name];
  // The same process keeps its line rhythm and the app's other processes.
  if (entry.pid == pid && entry.startTime == held.startTime) {
    held.lastLine = entry.lastLine;
    held.appProcesses = std::move(entry.appProcesses);
  }
  entry = std::move(held);
  armOrCancelLook();
}

void holdAppProcessInStrongLock(const std::string &name, const vantrell::AppConfig &config, int32_t pid) {
  if (!config.settings().stripsManagement().value_or(false)) return;
  const std::optional<uint64_t> startTime = processStartTime(pid);
  if (!startTime) return;
  std::lock_guard<std::mutex> guard(locks().mutex);
  const auto entry = lockTable().find(name);
  if (entry == lockTable().end()) return;
  std::vector<AppProcess> &processes = entry->second.appProcesses;
  // Replaces an earlier record of this pid, whose start time may belong to a process that has
  // since gone.
  std::erase_if(processes, [pid](const AppProcess &process) { return process.pid == pid; });
  processes.push_back({pid, *startTime});
}

void releaseStrongLock(const std::string &name) {
  std::lock_guard<std::mutex> guard(locks().mutex);
  if (lockTable().erase(name) != 0) armOrCancelLook();
}

void runStrongLockLook() {
  ON_QUEUE_ONLY(debounceQueue());
  std::mutex &lockTableMutex = locks().mutex;
  std::map<std::string, Held> locked;
  {
    std::lock_guard<std::mutex> guard(lockTableMutex);
    // Copied so that the loop can erase from the table, and so that both locks are let go between
    // targets and other work can get in.
    locked = lockTable();
  }
  // Gathers the look's status changes into one write. Declared before the last guard, it ends
  // after that guard has released the mutex.
  StatusFileBatch batch;
  for (const auto &[name, held] : locked) {
    ApplicationLock application;
    std::lock_guard<std::mutex> guard(lockTableMutex);
    auto entry = lockTable().find(name);
    // Released or applied anew since the copy was taken: that word is newer.
    if (entry == lockTable().end() || entry->second.pid != held.pid || entry->second.startTime != held.startTime) {
      continue;
    }
    // Covers both an exit and a pid that now belongs to another process, which must not be given
    // this target's values. The timer is left for the end of the look.
    if (processStartTime(held.pid) != held.startTime) {
      lockTable().erase(entry);
      continue;
    }
    // The same process may have newer settings than the copy holds; putting the old values back
    // would undo them.
    if (!areSettingsInForce(name, held.config)) continue;
    const std::vector<std::string> changes = correct(held);
    if (!changes.empty()) {
      // Records what the kernel reports after the correction, not what was asked for.
      updateStatusFile(name, held.pid, darwin::getpriority(PRIO_PROCESS, held.pid), getActualJetsam(held.pid));
    }
    std::vector<std::pair<int32_t, std::vector<std::string>>> corrected;
    if (!changes.empty()) corrected.emplace_back(held.pid, changes);
    // A gone process of the app ends its lock.
    std::erase_if(entry->second.appProcesses,
                  [](const AppProcess &process) { return processStartTime(process.pid) != process.startTime; });
    for (const AppProcess &process : entry->second.appProcesses) {
      std::vector<std::string> appChanges = correctAppProcess(held, process.pid);
      if (!appChanges.empty()) corrected.emplace_back(process.pid, std::move(appChanges));
    }
    if (corrected.empty()) continue;
    const Clock::time_point now = Clock::now();
    // Only the line is held back, as the corrections are already made: after a line at 0 s, the
    // next can come at 10 s at the earliest.
    if (entry->second.lastLine && now - *entry->second.lastLine < kLinesApart) continue;
    entry->second.lastLine = now;
    // One line per target: the first process corrected names it.
    logLine("[%s] [强锁] 目标: %s PID: %d 被外部改动 (%s)，已恢复\n", name.c_str(), corrected.front().first,
            joined(corrected.front().second).c_str());
  }
  std::lock_guard<std::mutex> guard(lockTableMutex);
  // Cancels the timer if the loop erased the last entry.
  armOrCancelLook();
}
