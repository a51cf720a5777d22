// The calls of memorystatus.h for systemd's side: its presence, the last bus error's name, the
// unit records a restarted daemon tells back, and the releases.
#include <cerrno>
#include <cstring>

#include "memorystatus.h"
#include "process_identity.h"
#include "systemd_bus.h"
#include "systemd_presence.h"
#include "systemd_units.h"

using namespace memorystatus_linux;

namespace {

int fail(int error) {
  errno = error;
  return -1;
}

template <size_t N>
bool copyText(const std::string &text, char (&field)[N]) {
  // Text that does not fit is refused, not cut, since a shortened unit name would name another
  // unit. A field of 8 takes at most 7 characters and the closing NUL.
  if (text.size() >= N) return false;
  memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

template <size_t N>
std::string textOf(const char (&field)[N]) {
  // The length is bounded by the field, so one filled to its last byte without a NUL is still read
  // within its limits.
  return std::string(field, strnlen(field, N));
}

}  // namespace

extern "C" int memorystatus_systemd_runs(void) { return systemdRuns() ? 1 : 0; }

extern "C" const char *memorystatus_bus_error(void) {
  // The pointer leads into the calling thread's kept name and holds only until that thread's name
  // is next changed.
  return busErrorName().empty() ? nullptr : busErrorName().c_str();
}

extern "C" int memorystatus_unit_record(pid_t pid, memorystatus_unit_record_t *record) {
  setBusErrorName("");
  if (record == nullptr) return fail(EINVAL);
  ProcessIdentity identity;
  UnitPlacement placement;
  if (!readProcessIdentity(pid, identity) || placementOf(identity, placement) != 0) return -1;
  // Filled apart and copied out at the end, so the caller's record is untouched when a text does
  // not fit.
  memorystatus_unit_record_t filled{};
  if (!copyText(placement.unit, filled.unit) || !copyText(placement.home, filled.home) ||
      !copyText(placement.former.managedOOMPreference, filled.former_managed_oom_preference)) {
    return fail(ERANGE);
  }
  filled.scope_of_ours = placement.scopeOfOurs ? 1 : 0;
  filled.former_memory_max = placement.former.memoryMax;
  filled.former_memory_high = placement.former.memoryHigh;
  filled.former_cpu_weight = placement.former.cpuWeight;
  *record = filled;
  return 0;
}

extern "C" int memorystatus_adopt_unit_record(pid_t pid, uint64_t start_time, const memorystatus_unit_record_t *record) {
  setBusErrorName("");
  if (record == nullptr || pid <= 0 || record->unit[0] == '\0') return fail(EINVAL);
  if (!systemdRuns()) return fail(ENOTSUP);
  UnitPlacement placement;
  placement.unit = textOf(record->unit);
  placement.home = textOf(record->home);
  placement.scopeOfOurs = record->scope_of_ours != 0;
  placement.former.memoryMax = record->former_memory_max;
  placement.former.memoryHigh = record->former_memory_high;
  placement.former.cpuWeight = record->former_cpu_weight;
  placement.former.managedOOMPreference = textOf(record->former_managed_oom_preference);
  // The start time comes from the caller, not from /proc, so the identity still means the recorded
  // process if the pid has been handed out again.
  return adoptPlacement(ProcessIdentity{pid, start_time}, placement);
}

// Without systemd there is nothing to release, which counts as success.
extern "C" int memorystatus_release_gone_units(void) { return systemdRuns() ? releaseGonePlacements() : 0; }

extern "C" int memorystatus_release_units(void) { return systemdRuns() ? releaseAllPlacements() : 0; }
