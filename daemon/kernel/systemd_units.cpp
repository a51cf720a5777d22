// What handing a process back under systemd needs, so that a daemon started again can still do it,
// and the name of the bus error behind a failed call.
#include <cerrno>
#include <cstring>

#include "kernel_interface.h"
#include "log.h"

namespace {

// The length is bounded by the array, so a field filled to its last byte without a terminator is
// still read only within its N characters.
template <size_t N>
std::string textOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <size_t N>
bool copyText(const std::string &text, char (&field)[N]) {
  // The terminator needs a byte too: with N at 8, a text of 7 characters fits and one of 8 is
  // refused whole, never cut short.
  if (text.size() >= N) return false;
  memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// Only an answer of exactly 1 counts as yes; any other value reads as no systemd.
bool systemdRuns() { return memorystatus_systemd_runs() == 1; }

std::optional<std::string> lastBusError() {
  const char *name = memorystatus_bus_error();
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

void logBusRefusal(const char *what) {
  if (const std::optional<std::string> name = lastBusError()) logLine("[%s] %s -> [失败] systemd:%s\n", what, name->c_str());
}

std::optional<SystemdUnitRecord> systemdUnitRecord(int32_t pid) {
  memorystatus_unit_record_t record{};
  if (memorystatus_unit_record(pid, &record) != 0) return std::nullopt;
  // The values are matched by position, so their order must follow the member order of
  // SystemdUnitRecord; the neighbouring 64-bit members would swap without a compile error.
  return SystemdUnitRecord{textOf(record.unit),         textOf(record.home),
                           record.scope_of_ours != 0,   record.former_memory_max,
                           record.former_memory_high,   record.former_cpu_weight,
                           textOf(record.former_managed_oom_preference)};
}

int adoptSystemdUnitRecord(int32_t pid, uint64_t startTime, const SystemdUnitRecord &unit) {
  memorystatus_unit_record_t record{};
  // All three texts must fit before anything is adopted. One that is too long ends the call with
  // EINVAL, and the layer below is never asked.
  if (!copyText(unit.unit, record.unit) || !copyText(unit.home, record.home) ||
      !copyText(unit.formerManagedOOMPreference, record.former_managed_oom_preference)) {
    errno = EINVAL;
    return -1;
  }
  record.scope_of_ours = unit.scopeOfOurs ? 1 : 0;
  // The former values pass through unchanged, including the UINT64_MAX a SystemdUnitRecord starts
  // with.
  record.former_memory_max = unit.formerMemoryMax;
  record.former_memory_high = unit.formerMemoryHigh;
  record.former_cpu_weight = unit.formerCpuWeight;
  return memorystatus_adopt_unit_record(pid, startTime, &record);
}
