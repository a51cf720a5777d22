// memorystatus_control on Linux: each command checks its record and hands over to the file that
// does the job (bands, memory cgroups, the priority list, recorded states).
#include "memorystatus.h"

#include <cerrno>
#include <cstring>

#include "jetsam_band.h"
#include "memory_cgroup.h"
#include "priority_list.h"
#include "process_identity.h"
#include "recorded_state.h"
#include "systemd_bus.h"
#include "systemd_presence.h"
#include "systemd_units.h"

namespace memorystatus_linux {
namespace {

// Lets a check set errno and leave its function in one return statement.
int invalid() {
  errno = EINVAL;
  return -1;
}

// The record is checked before the process is looked up, so a bad size or band gives EINVAL even
// when the pid is gone.
int setPriorityProperties(pid_t pid, uint32_t flags, const void *buffer, size_t size) {
  memorystatus_priority_properties_t properties;
  if (buffer == nullptr || size != sizeof properties) return invalid();
  // Copied out instead of cast, since the caller's buffer need not be aligned for the struct.
  memcpy(&properties, buffer, sizeof properties);
  if (!isValidBand(properties.priority)) return invalid();
  ProcessIdentity identity;
  if (!readProcessIdentity(pid, identity)) return -1;
  // Handing back: the system's default, which reads as the foreground band.
  bool handBack = properties.priority == 0 && (flags & MEMORYSTATUS_SET_PRIORITY_ASSERTION) == 0;
  // Priority 0 without the assertion flag writes adj 0, which reads back as band 100. With the
  // flag it really means band 0 and writes adj 1000.
  return handBack ? writeDefaultAdj(pid) : writeBand(pid, properties.priority);
}

int setMemlimitProperties(pid_t pid, const void *buffer, size_t size) {
  memorystatus_memlimit_properties_t limits;
  if (buffer == nullptr || size != sizeof limits) return invalid();
  memcpy(&limits, buffer, sizeof limits);
  return setMemoryLimits(pid, limits.memlimit_active, limits.memlimit_inactive);
}

// The record is built in a zeroed local and copied out last, so fields not set here reach the
// caller as 0 and a failed call leaves the buffer untouched.
int getMemlimitProperties(pid_t pid, void *buffer, size_t size) {
  memorystatus_memlimit_properties_t limits{};
  if (buffer == nullptr || size != sizeof limits) return invalid();
  if (getMemoryLimits(pid, limits.memlimit_active, limits.memlimit_inactive) != 0) return -1;
  // The hard limit kills when reached; the soft one only reclaims.
  limits.memlimit_active_attr = limits.memlimit_active > 0 ? MEMORYSTATUS_MEMLIMIT_ATTR_FATAL : 0;
  memcpy(buffer, &limits, sizeof limits);
  return 0;
}

// SET_PROCESS_IS_MANAGED / _FREEZABLE carry their state in one int32.
int readStateValue(const void *buffer, size_t size, bool &value) {
  int32_t raw;
  if (buffer == nullptr || size != sizeof raw) return invalid();
  memcpy(&raw, buffer, sizeof raw);
  // Any value other than 0 counts as true, not just 1.
  value = raw != 0;
  return 0;
}

// Applies one flag to the recorded state. `change` is a plain function pointer, so the lambdas
// passed in cannot capture; the new value goes through `value` instead.
int record(pid_t pid, void (*change)(RecordedState &, bool), bool value) {
  ProcessIdentity identity;
  if (!readProcessIdentity(pid, identity)) return -1;
  updateRecordedState(identity, [&](RecordedState &state) { change(state, value); });
  return 0;
}

// Under systemd a process not managed is also left alone by systemd-oomd, on a unit of its own.
int setManaged(pid_t pid, bool managed) {
  setBusErrorName("");
  ProcessIdentity identity;
  if (!readProcessIdentity(pid, identity)) return -1;
  // Recorded on both routes, as isManaged answers from this record and does not ask systemd.
  updateRecordedState(identity, [&](RecordedState &state) { state.managed = managed; });
  if (!systemdRuns()) return 0;
  // The unit's flag is the opposite of ours: managed = false sets omitFromOOM to true.
  return changeUnitRequest(identity, [&](UnitRequest &request) { request.omitFromOOM = !managed; });
}

// Has three results: 1 or 0 for the state and -1 when the process cannot be read, so a caller must
// not treat the result as a plain bool.
int isManaged(pid_t pid) {
  ProcessIdentity identity;
  if (!readProcessIdentity(pid, identity)) return -1;
  return recordedStateOf(identity).managed ? 1 : 0;
}

}  // namespace
}  // namespace memorystatus_linux

// Picks the handler for a command and passes its result through, with errno set by the handler.
// What a result of 0 or more means therefore depends on the command: GET_PROCESS_IS_MANAGED, for
// example, answers with 0 or 1.
extern "C" int memorystatus_control(uint32_t command, int32_t pid, uint32_t flags, void *buffer, size_t buffersize) {
  using namespace memorystatus_linux;
  bool value = false;
  switch (command) {
    case MEMORYSTATUS_CMD_GET_PRIORITY_LIST:
      return priorityList(pid, buffer, buffersize);
    case MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES:
      return setPriorityProperties(pid, flags, buffer, buffersize);
    case MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES:
      return setMemlimitProperties(pid, buffer, buffersize);
    case MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES:
      return getMemlimitProperties(pid, buffer, buffersize);
    // The command itself carries the value here, so the two share one call and the buffer is not
    // looked at.
    case MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE:
    case MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_DISABLE:
      return record(
          pid, [](RecordedState &state, bool on) { state.elevatedInactive = on; },
          command == MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE);
    case MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED:
      // A bad record ends the call before anything is recorded; readStateValue has already set
      // EINVAL.
      if (readStateValue(buffer, buffersize, value) != 0) return -1;
      return setManaged(pid, value);
    case MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED:
      return isManaged(pid);
    case MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE:
      if (readStateValue(buffer, buffersize, value) != 0) return -1;
      // Only recorded: unlike the managed state, this one sends no request to systemd.
      return record(pid, [](RecordedState &state, bool on) { state.freezable = on; }, value);
    default:
      errno = EINVAL;
      return -1;
  }
}
