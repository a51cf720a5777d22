// The strong lock. For a target whose settings strip the system's management (`StripManaged`
// true), what the daemon set stays set: nothing on Linux holds a process's nice value, band or
// cgroup against other programs, so the daemon looks once a second at what it set on each locked
// target and puts back what someone else changed: the nice value of any thread, the band, and
// the cgroups of ours with their limits and CPU weight. One look covers every locked target and
// reads only what was set; a locked target that exits ends its look. Each correction is one line,
// at most one line per target every 10 s however often it is fought. Safe from any thread; the look runs on the
// debounce queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "configuration.h"
#include "dispatch.h"
#include "kernel_interface.h"

// The locks held (the daemon owns one set).
struct StrongLocks {
  // Another process of a whole-app target, held to what its first process is held to.
  struct AppProcess {
    int32_t pid = 0;
    uint64_t startTime = 0;
  };
  struct Held {
    int32_t pid = 0;
    uint64_t startTime = 0;
    vantrell::AppConfig config;
    // Each only when the daemon set it and the kernel kept it.
    std::optional<int> nice;
    std::optional<int32_t> band;
    std::optional<memorystatus_memlimit_properties_t> limits;
    std::optional<uint32_t> cpuWeight;
    std::optional<std::chrono::steady_clock::time_point> lastLine;
    std::vector<AppProcess> appProcesses;
  };
  std::mutex mutex;
  std::map<std::string, Held> table;
  dispatch::SourcePtr lookTimer;
};

// After settings were applied to `pid` for `name`, with `nice` and `band` read back: locked, with
// what the kernel holds now, when the settings strip management; otherwise any lock of the target
// ends. The caller holds the application lock.
void holdOrReleaseStrongLock(const std::string &name, const vantrell::AppConfig &config, int32_t pid, int nice,
                             int32_t band);
// After settings were applied to `pid`, another process of the whole-app target `name` whose first
// process is locked: it is locked with it, to the same nice value and band, and kept in the first
// process's cgroup of ours. Nothing when the first is not locked. The caller holds the application
// lock.
void holdAppProcessInStrongLock(const std::string &name, const vantrell::AppConfig &config, int32_t pid);
// The target's process is handed back: its lock ends.
void releaseStrongLock(const std::string &name);
// One look at every locked target.
void runStrongLockLook();
