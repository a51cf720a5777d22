#include "limit_application.h"

#include <cerrno>
#include <optional>

#include "kernel_interface.h"
#include "log.h"
#include "restart_record.h"
#include "settings_in_force.h"
#include "status_file.h"
#include "strong_lock.h"

using vantrell::AppConfig;
using vantrell::TargetSettings;

namespace {

// A limit holds when the kernel kept what was sent, or put a limit of its own where we sent none.
bool limitHolds(int32_t sent, int32_t readBack) {
  return readBack == sent || ((sent == 0 || sent == -1) && readBack > 0);
}

void applyMemoryLimitSettings(const TargetSettings &settings, int32_t pid) {
  const int32_t active = settings.memLimitActive.value();
  const int32_t inactive = settings.memLimitInactive.value();
  memorystatus_memlimit_properties_t limits{};
  limits.memlimit_active = active;
  limits.memlimit_active_attr = active >= 1 ? MEMORYSTATUS_MEMLIMIT_ATTR_FATAL : 0;
  limits.memlimit_inactive = inactive;
  limits.memlimit_inactive_attr = inactive >= 1 ? MEMORYSTATUS_MEMLIMIT_ATTR_FATAL : 0;

  errno = 0;
  const int result = setMemlimitProperties(pid, limits);
  const int error = errno;
  if (result != 0) {
    if (const std::optional<std::string> busError = lastBusError()) {
      logLine("[%s] [内存限制] 目标 Act:%d Inact:%d -> [失败] systemd:%s\n", active, inactive, busError->c_str());
    } else {
      logLine("[%s] [内存限制] 目标 Act:%d Inact:%d -> [失败] err:%d\n", active, inactive, error);
    }
    logLine("[%s] [内核] ：失败\n");
    return;
  }
  const memorystatus_memlimit_properties_t readBack = getMemlimitProperties(pid);
  logLine("[%s] [内存限制] 目标 Act:%d Inact:%d | 最终 Act:%d Inact:%d -> [成功]\n", active, inactive,
          readBack.memlimit_active, readBack.memlimit_inactive);
  if (limitHolds(active, readBack.memlimit_active) && limitHolds(inactive, readBack.memlimit_inactive)) {
    logLine("[%s] [内核] ：成功\n");
  } else {
    logLine("[%s] [内核] ：已被系统覆盖\n");
  }
}

void applyNiceSetting(const TargetSettings &settings, int32_t pid) {
  const int target = settings.niceTarget();
  // -1 is a valid nice value too; only errno tells a failed read.
  errno = 0;
  const int current = darwin::getpriority(PRIO_PROCESS, pid);
  const int readError = errno;
  if (current == -1 && readError != 0) {
    logLine("[%s] [进程优先级] 读取状态失败 err:%d\n", readError);
    return;
  }
  if (current == target) {
    logLine("[%s] [进程优先级] 目标已是 %d\n", target);
    return;
  }
  errno = 0;
  const int result = darwin::setpriority(PRIO_PROCESS, pid, target);
  const int error = errno;
  if (result != 0) {
    logLine("[%s] [进程优先级] 当前:%d 目标:%d -> [失败] err:%d\n", current, target, error);
    logLine("[%s] [内核] ：失败\n");
    return;
  }
  const int now = darwin::getpriority(PRIO_PROCESS, pid);
  logLine("[%s] [进程优先级] 当前:%d 目标:%d -> [成功]\n", current, target);
  if (now == target) {
    logLine("[%s] [内核] ：成功\n");
  } else {
    logLine("[%s] [内核] ：已被系统覆盖 (实际: %d)\n", now);
  }
}

// A nice value counts only among the processes of its session's scheduling group; the weight of
// that nice value in a cgroup of the target's own makes it count against the whole machine.
// Nice 0 hands back a weight set before, silently, as a target at nice 0 always was.
void applyCpuWeightSetting(const TargetSettings &settings, int32_t pid) {
  const int target = settings.niceTarget();
  if (target == 0) {
    // Under systemd a refused hand-back is worth its line.
    if (setCpuWeight(pid, 0) != 0) logBusRefusal("[CPU权重] 交还");
    return;
  }
  const uint32_t weight = cpuWeightOfNice(target);
  errno = 0;
  const int result = setCpuWeight(pid, weight);
  const int error = errno;
  if (result != 0) {
    if (const std::optional<std::string> busError = lastBusError()) {
      logLine("[%s] [CPU权重] 目标 nice:%d 权重:%u -> [失败] systemd:%s\n", target, weight, busError->c_str());
    } else {
      logLine("[%s] [CPU权重] 目标 nice:%d 权重:%u -> [失败] err:%d\n", target, weight, error);
    }
  } else {
    logLine("[%s] [CPU权重] 目标 nice:%d 权重:%u -> [成功]\n", target, weight);
  }
}

void applyJetsamSetting(const TargetSettings &settings, int32_t pid) {
  const int32_t priority = settings.jetsamPriority.value();
  if (priority == -1) {
    logLine("[%s] [内存优先级] 目标:-1 -> 未设置, 跳过\n");
    return;
  }
  const BandSent sent = sendJetsamBand(priority, pid);
  if (priority == 0) {
    logLine("[%s] [内存优先级] 目标:0 -> [恢复默认, 系统接管]\n");
    verifyJetsamPriority(pid, sent.result, kUnknownJetsam);
    return;
  }
  if (sent.adapted) logLine("[%s] [环境适配] 目标 %d -> 实际 %d\n", priority, sent.band);
  logLine("[%s] [系统] 内存优先级:%d -> [%s]\n", sent.band, sent.result == 0 ? "内核: 成功" : "内核: 失败");
  verifyJetsamPriority(pid, sent.result, sent.band);
}

void applyManagedSetting(bool strip, int32_t pid) {
  errno = 0;
  const int setResult = setProcessIsManaged(pid, !strip);
  if (setResult != 0) logBusRefusal("[状态剥离] systemd 单元");
  const int managed = getProcessIsManaged(pid);
  const char *operation;
  if (strip) {
    setProcessIsFreezable(pid, false);
    setElevatedInactiveJetsamPriority(pid, true);
    darwin::setpriority(PRIO_DARWIN_ROLE, pid, PRIO_DARWIN_ROLE_UI_FOCAL);
    operation = "剥离系统托管并开启强锁";
  } else {
    setProcessIsFreezable(pid, true);
    setElevatedInactiveJetsamPriority(pid, false);
    operation = "恢复系统托管";
  }
  logLine("[%s] [状态剥离] 目标: %s -> [操作: %s] [内核]: %d)\n", operation, setResult == 0 ? "成功" : "失败",
          managed);
}

}  // namespace

BandSent sendJetsamBand(int32_t priority, int32_t pid) {
  if (priority == 0) {
    setProcessIsManaged(pid, true);
    return {setPriorityProperties(pid, 0, 0), 0, false};
  }
  setProcessIsManaged(pid, false);
  errno = 0;
  const int result = setPriorityProperties(pid, priority, MEMORYSTATUS_SET_PRIORITY_ASSERTION);
  const int error = errno;
  // Older kernels end their band range at 21 and refuse larger bands as out of range; only that
  // refusal is worth a tenth. Any other refusal (no permission, say) would merely make the
  // process more killable than the user asked, so it stands as the failure it is.
  if (result == -1 && error == EINVAL && priority >= 1 && priority != 999) {
    const int32_t adapted = priority / 10;
    return {setPriorityProperties(pid, adapted, MEMORYSTATUS_SET_PRIORITY_ASSERTION), adapted, true};
  }
  return {result, priority, false};
}

void applyLimitsForApp(const std::string &name, const AppConfig &config, int32_t pid) {
  if (pid == 0) return;
  ApplicationLock lock;
  const TargetSettings &settings = config.settings();
  const bool limited = settings.hasMemoryLimits();
  const bool weighted = settings.hasCpuWeight();
  // Kept before anything changes: a pass has done this for all its targets at once already.
  rememberBeforeApplying({{name, pid, limited, weighted}});
  applyMemoryLimitSettings(settings, pid);
  applyNiceSetting(settings, pid);
  applyCpuWeightSetting(settings, pid);
  applyJetsamSetting(settings, pid);
  if (const std::optional<bool> strip = settings.stripsManagement()) applyManagedSetting(*strip, pid);
  const int nice = darwin::getpriority(PRIO_PROCESS, pid);
  const int32_t jetsam = getActualJetsam(pid);
  updateStatusFile(name, pid, nice, jetsam);
  holdOrReleaseStrongLock(name, config, pid, nice, jetsam);
  // Only a limited (weighted) process sits in a memory (cpu) cgroup of ours; asking costs the others
  // nothing.
  rememberApplied(name, pid, limited ? memoryCgroupHome(pid).value_or(std::string()) : std::string(),
                  weighted ? cpuCgroupHome(pid).value_or(std::string()) : std::string(), systemdUnitRecord(pid));
  logLine("[%s] [守护] %s PID:%d 完成\n", name.c_str(), pid);
}
