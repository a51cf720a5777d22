// The simulated kernel: a deterministic in-memory stand-in behind memorystatus.h,
// darwin_priority.h and process_start_time.h, for tests. Link memorystatus_sim instead of
// memorystatus_linux.
//
// It models processes (band, managed / freezable / elevated-inactive / role state, memory limits,
// nice value, the memory cgroup each is in) and offers knobs for what a device's kernel may do.
// Thread-safe: the daemon calls it from two queues. Every call made through the platform functions
// is recorded.
//
// Memory cgroups as the Linux backend keeps them: a limit moves the process into its own cgroup of
// ours (ourMemoryCgroupFor) and records where it came from; 0/0 and the releases move every process
// of such a cgroup back (to "/" when no home is known) and drop it. A cgroup of ours is gone with
// its process once that is removed from the model and a release of gone cgroups runs; releasing at
// a clean stop takes only the cgroups held (not forgotten, or adopted since). The cpu hierarchy is
// modelled apart from the memory one, as on cgroup v1: a CPU weight moves the process into a cgroup
// of its own there (the same name), with a home of its own; weight 0 releases it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace simkernel {

struct ProcessState {
  int32_t band = 0;
  bool bandAsserted = false;
  int managed = 1;
  int freezable = 1;
  bool elevatedInactive = false;
  int role = 0;
  int32_t memlimitActive = 0;
  uint32_t memlimitActiveAttr = 0;
  int32_t memlimitInactive = 0;
  uint32_t memlimitInactiveAttr = 0;
  int nice = 0;
  std::string memoryCgroup = "/";  // hierarchy path of the memory cgroup the process is in
  std::string cpuCgroup = "/";     // and of its cpu cgroup
  // What memorystatus_process_start_time answers; 0 when added: the next of a counter, so that a
  // pid added again after removeProcess is a new process.
  uint64_t startTime = 0;
};

// One platform call as the kernel saw it. `call` is "memorystatus_control", "getpriority",
// "setpriority" or the name of a memory cgroup call (memorystatus_release_memory_cgroups, ...);
// `command` is the memorystatus command or the `which` value; `value` is the priority / state /
// nice value sent (0 when none).
struct Call {
  std::string call;
  uint32_t command = 0;
  int32_t pid = 0;
  uint32_t flags = 0;
  int64_t value = 0;
};

void reset();  // no processes, no knobs, empty call record, ceiling 210, self pid 1

void addProcess(pid_t pid, const ProcessState &state = {});
void removeProcess(pid_t pid);
std::optional<ProcessState> process(pid_t pid);
void setSelfPid(pid_t pid);  // what darwin::getpid() answers

// The band a process gets when it is handed back (priority 0, flags 0). Default 0.
void setSystemDefaultBand(int32_t band);
// Largest band accepted; larger ones are EINVAL (21 models the older kernels). Default 210.
void setBandCeiling(int32_t ceiling);
// Refuse setting exactly this band (the priority asked for, whatever the flags) with this error.
// For this knob and the three below, err 0 lifts it again.
void refuseBand(int32_t band, int err = EINVAL);
// Every call of this memorystatus command fails with err.
void failCommand(uint32_t command, int err);
void failGetpriority(int err);
void failSetpriority(int err);
// What reads give back, whatever was set.
void overrideNiceReadback(pid_t pid, int nice);
void overrideMemlimitReadback(pid_t pid, int32_t active, int32_t inactive);
void overrideBandReadback(pid_t pid, int32_t band);
// The priority list: unreadable (size query and read fail with EPERM), or given as raw bytes
// (the size query answers their length; a read copies as many as fit, partial entries included).
// Otherwise it lists the processes by pid. A memory limit of 0 or less is stored as 0 (none).
void setPriorityListUnreadable(bool unreadable);
void setPriorityListBytes(std::optional<std::vector<uint8_t>> bytes);
// The cgroup of ours a limit (or a CPU weight, in the cpu hierarchy) puts `pid` into.
std::string ourMemoryCgroupFor(pid_t pid);
// Forgets every cgroup of ours and its home in both hierarchies, as the layer of a restarted daemon
// holds none until told their homes.
void forgetCgroups();
// The weight of a cgroup of ours in the cpu hierarchy; none when there is no such cgroup.
std::optional<uint32_t> cpuWeightOf(const std::string &ourCgroup);
// The memory and cpu cgroup calls but the weight's fail with err (0 lifts it).
void failMemoryCgroupCalls(int err);
// Setting a CPU weight (not handing back) fails with err, as with no cpu controller (ENOTSUP) or a
// refusal (0 lifts it).
void failCpuWeight(int err);
// Runs before each call is served (for example to make a process vanish mid-sequence).
void setBeforeCallHook(std::function<void(const Call &)> hook);

std::vector<Call> calls();
void clearCalls();

}  // namespace simkernel
