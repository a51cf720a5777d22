// One memorystatus_control request per operation, with the records cleared before use.
#include "kernel_interface.h"

int setPriorityProperties(int32_t pid, int32_t priority, uint32_t flags) {
  // Starts zeroed, so any member not assigned below goes to the kernel as zero.
  memorystatus_priority_properties_t properties{};
  properties.priority = priority;
  return memorystatus_control(MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES, pid, flags, &properties, sizeof properties);
}

int setMemlimitProperties(int32_t pid, const memorystatus_memlimit_properties_t &limits) {
  // The request takes a writable buffer, so a copy is sent and the caller's const limits stay
  // untouched.
  memorystatus_memlimit_properties_t sent = limits;
  return memorystatus_control(MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES, pid, 0, &sent, sizeof sent);
}

memorystatus_memlimit_properties_t getMemlimitProperties(int32_t pid) {
  // A failed read and a record of all zeros look the same to the caller, as
  // applyMemoryLimitSettings does when it compares what it sent with what came back.
  memorystatus_memlimit_properties_t limits{};
  // Not examined: a failed read leaves the zeros.
  memorystatus_control(MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES, pid, 0, &limits, sizeof limits);
  return limits;
}

int setElevatedInactiveJetsamPriority(int32_t pid, bool enable) {
  // Switching on and off are two separate commands, so the choice lies in the command number and
  // no buffer goes along.
  uint32_t command = enable ? MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE
                            : MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_DISABLE;
  return memorystatus_control(command, pid, 0, nullptr, 0);
}

int setProcessIsManaged(int32_t pid, bool managed) {
  // The flag travels as a four-byte integer of 1 or 0, passed by address with its size, not as a
  // C++ bool.
  int32_t state = managed ? 1 : 0;
  return memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED, pid, 0, &state, sizeof state);
}

int getProcessIsManaged(int32_t pid) {
  // With no buffer to fill, the answer is the return value itself, which applyManagedSetting logs
  // as it stands.
  return memorystatus_control(MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED, pid, 0, nullptr, 0);
}

int setProcessIsFreezable(int32_t pid, bool freezable) {
  int32_t state = freezable ? 1 : 0;
  return memorystatus_control(MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE, pid, 0, &state, sizeof state);
}

int joinProcess(int32_t pid, int32_t leader) { return memorystatus_join_process(pid, leader); }
