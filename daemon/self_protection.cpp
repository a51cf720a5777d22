#include "self_protection.h"

#include <cerrno>

#include "kernel_interface.h"
#include "log.h"

namespace {

void raiseOwnNiceValue(pid_t pid) {
  const int result = darwin::setpriority(PRIO_PROCESS, pid, -20);
  const int now = darwin::getpriority(PRIO_PROCESS, pid);
  logLine("[%s] [系统] 设定进程优先级 -> %s\n", result == 0 ? "[内核: 成功]" : "[内核: 失败]");
  if (result != 0) {
    logLine("[%s] [内核] ：失败\n");
  } else if (now == -20) {
    logLine("[%s] [内核] ：成功\n");
  } else {
    logLine("[%s] [内核] ：已被系统覆盖 (实际: %d)\n", now);
  }
}

void raiseOwnBand(pid_t pid) {
  // 999 asks for the top of whatever range the kernel has; 210 and 21 are the tops of the ranges
  // known to refuse it as out of range. Only an out-of-range refusal moves down a rung: any other
  // refusal would just leave the daemon more killable than it already is.
  static constexpr int32_t kLadder[] = {999, 210, 21};
  int32_t priority = 0;
  int result = -1;
  for (const int32_t rung : kLadder) {
    priority = rung;
    errno = 0;
    result = setPriorityProperties(pid, rung, MEMORYSTATUS_SET_PRIORITY_ASSERTION);
    if (!(result == -1 && errno == EINVAL)) break;
  }
  logLine("[%s] [系统] 设定内存优先级(%d) -> %s\n", priority, result == 0 ? "[内核] 成功" : "[内核] 失败");
  verifyJetsamPriority(pid, result, priority);
}

}  // namespace

void protect_daemon_itself() {
  const pid_t pid = darwin::getpid();
  logLine("[%s] [守护] PID:%d\n", static_cast<int>(pid));
  raiseOwnNiceValue(pid);
  raiseOwnBand(pid);
  logLine("[%s] [守护] Vantrell 后台守护进程初始化完成\n");
  logEqualsSeparator();
}
