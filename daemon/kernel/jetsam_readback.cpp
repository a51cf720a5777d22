// Reading a process's band back from the kernel's priority list, and judging a set by it.
// The list is asked for the one process only: a whole list walks every process on the system.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel_interface.h"
#include "log.h"

namespace {

constexpr size_t kEntrySize = sizeof(memorystatus_priority_entry_t);

}  // namespace

int32_t getActualJetsam(int32_t pid) {
  int needed = memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, pid, 0, nullptr, 0);
  if (needed < 1) return kUnknownJetsam;
  size_t capacity = static_cast<size_t>(needed);
  auto *list = static_cast<unsigned char *>(malloc(capacity));
  if (list == nullptr) return kUnknownJetsam;
  int filled = memorystatus_control(MEMORYSTATUS_CMD_GET_PRIORITY_LIST, pid, 0, list, capacity);

  int32_t actual = kUnknownJetsam;
  if (filled >= static_cast<int>(kEntrySize)) {
    // Whole entries only, and never past the buffer whatever the count says; a kernel that lists
    // more than the process asked for is searched for it.
    size_t usable = std::min(static_cast<size_t>(filled), capacity);
    for (size_t offset = 0; offset + kEntrySize <= usable; offset += kEntrySize) {
      memorystatus_priority_entry_t entry;
      memcpy(&entry, list + offset, kEntrySize);
      if (entry.pid == pid) {
        actual = entry.priority;
        break;
      }
    }
  }
  free(list);
  return actual;
}

void verifyJetsamPriority(int32_t pid, int32_t setResult, int32_t expectedPriority) {
  int32_t actual = getActualJetsam(pid);
  if (actual == kUnknownJetsam) {
    logLine("[%s] [内存优先级] 未在内核优先级列表中找到 PID:%d\n", pid);
    logLine("[%s] [内核] ：%s\n", setResult == 0 ? "调用成功但状态丢失" : "失败");
    return;
  }
  logLine("[%s] [内存优先级] 为:%d\n", actual);
  if (expectedPriority == kUnknownJetsam) {
    logLine("[%s] [内核] ：系统接管并分配真实优先级为 %d\n", actual);
  } else if (actual == expectedPriority) {
    logLine("[%s] [内核] ：成功\n");
  } else {
    logLine("[%s] [内核] ：已被系统覆盖 (设置:%d 实际:%d)\n", expectedPriority, actual);
  }
}
