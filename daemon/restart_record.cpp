/*
 * Keeps a table of the processes the daemon has changed, keyed by pid, and mirrors it whole in a
 * property list in the private state folder. Functions that change the table's processes hold the
 * record's lock through the write, or leave the write to the end of a batch open on their thread.
 * The start time beside each pid tells a kept process from a later one under the same pid.
 * loadRestartRecord replaces the table, so it has to run before anything is remembered.
 */
#include "restart_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "config_values.h"
#include "daemon.h"
#include "kernel_interface.h"
#include "plist_file.h"
#include "preferences_folder.h"
#include "run_folder.h"
#include "stale_temporaries.h"

namespace {

// These keys are the file's format. Renaming pid, start or target makes readEntry reject what an
// earlier run wrote; renaming a home key silently loses that home.
constexpr const char *kApplied = "Applied";
constexpr const char *kPid = "pid";
constexpr const char *kStartTime = "start";
constexpr const char *kTarget = "target";
constexpr const char *kHome = "home";
constexpr const char *kCpuHome = "cpuhome";
// Under systemd: a dictionary of the unit record's fields.
constexpr const char *kUnit = "unit";
constexpr const char *kUnitName = "name";
constexpr const char *kUnitHome = "home";
constexpr const char *kScopeOfOurs = "scope";
constexpr const char *kFormerMemoryMax = "MemoryMax";
constexpr const char *kFormerMemoryHigh = "MemoryHigh";
constexpr const char *kFormerCpuWeight = "CPUWeight";
constexpr const char *kFormerManagedOOM = "ManagedOOMPreference";

// Writes every field, empty ones too, because readUnit refuses a unit with a key absent.
plist::Dictionary unitDictionary(const SystemdUnitRecord &unit) {
  return {{kUnitName, unit.unit},
          {kUnitHome, unit.home},
          {kScopeOfOurs, unit.scopeOfOurs},
          {kFormerMemoryMax, unit.formerMemoryMax},
          {kFormerMemoryHigh, unit.formerMemoryHigh},
          {kFormerCpuWeight, unit.formerCpuWeight},
          {kFormerManagedOOM, unit.formerManagedOOMPreference}};
}

// The number may be held in signed or unsigned form: up to 2^63-1 fits the signed one, anything
// larger can only come from the other. On failure `value` is left as it was.
bool readUnsigned(const plist::Dictionary &dictionary, const char *key, uint64_t &value) {
  const plist::Value *found = plist::find(dictionary, key);
  if (found == nullptr) return false;
  if (const int64_t *small = found->asInteger(); small != nullptr && *small >= 0) {
    value = static_cast<uint64_t>(*small);
    return true;
  }
  if (const uint64_t *large = found->asLargeUnsigned()) {
    value = *large;
    return true;
  }
  return false;
}

bool readText(const plist::Dictionary &dictionary, const char *key, std::string &value) {
  const plist::Value *found = plist::find(dictionary, key);
  if (found == nullptr || found->asString() == nullptr) return false;
  value = *found->asString();
  return true;
}

// All or nothing for the caller: one field absent or of the wrong type fails the unit. `unit` may
// be half filled by then, so readEntry passes a local one and copies it only on success.
bool readUnit(const plist::Value &value, SystemdUnitRecord &unit) {
  const plist::Dictionary *dictionary = value.asDictionary();
  if (dictionary == nullptr) return false;
  const plist::Value *scope = plist::find(*dictionary, kScopeOfOurs);
  if (scope == nullptr || scope->asBool() == nullptr) return false;
  unit.scopeOfOurs = *scope->asBool();
  return readText(*dictionary, kUnitName, unit.unit) && !unit.unit.empty() &&
         readText(*dictionary, kUnitHome, unit.home) && readUnsigned(*dictionary, kFormerMemoryMax, unit.formerMemoryMax) &&
         readUnsigned(*dictionary, kFormerMemoryHigh, unit.formerMemoryHigh) &&
         readUnsigned(*dictionary, kFormerCpuWeight, unit.formerCpuWeight) &&
         readText(*dictionary, kFormerManagedOOM, unit.formerManagedOOMPreference);
}

using Kept = RestartRecord::Kept;
RestartRecord &record() { return currentDaemon().record; }
std::map<int32_t, Kept> &recordTable() { return record().table; }
// A batch is a scope on one thread, whichever daemon it writes for.
thread_local int openBatches = 0;

plist::Dictionary entryDictionary(const AppliedProcess &process) {
  // The start time is stored as a signed integer; readEntry casts it back, which restores the same
  // 64 bits.
  plist::Dictionary entry{{kPid, process.pid},
                          {kStartTime, static_cast<int64_t>(process.startTime)},
                          {kTarget, process.target}};
  // An empty home is left out of the entry, and readEntry turns the absent key back into an empty
  // string.
  if (!process.home.empty()) entry.emplace(kHome, process.home);
  if (!process.cpuHome.empty()) entry.emplace(kCpuHome, process.cpuHome);
  if (process.unit) entry.emplace(kUnit, unitDictionary(*process.unit));
  return entry;
}

// Home, cpu home and unit may be absent, but one that is present and malformed rejects the whole
// entry, just as a bad pid, start time or target does.
bool readEntry(const plist::Value &value, AppliedProcess &process) {
  const plist::Dictionary *entry = value.asDictionary();
  if (entry == nullptr) return false;
  const plist::Value *pid = plist::find(*entry, kPid);
  const plist::Value *startTime = plist::find(*entry, kStartTime);
  const plist::Value *target = plist::find(*entry, kTarget);
  const plist::Value *home = plist::find(*entry, kHome);
  const plist::Value *cpuHome = plist::find(*entry, kCpuHome);
  if (pid == nullptr || pid->asInteger() == nullptr || startTime == nullptr || startTime->asInteger() == nullptr ||
      target == nullptr || target->asString() == nullptr) {
    return false;
  }
  // Checked before the narrowing cast below: 4294967297 would otherwise become pid 1.
  if (*pid->asInteger() <= 0 || *pid->asInteger() > std::numeric_limits<int32_t>::max()) return false;
  if (!vantrell::isUsableTargetName(*target->asString())) return false;
  if (home != nullptr && home->asString() == nullptr) return false;
  if (cpuHome != nullptr && cpuHome->asString() == nullptr) return false;
  process.pid = static_cast<int32_t>(*pid->asInteger());
  process.startTime = static_cast<uint64_t>(*startTime->asInteger());
  process.target = *target->asString();
  process.home = home != nullptr ? *home->asString() : std::string();
  process.cpuHome = cpuHome != nullptr ? *cpuHome->asString() : std::string();
  process.unit.reset();
  if (const plist::Value *unit = plist::find(*entry, kUnit)) {
    SystemdUnitRecord read;
    if (!readUnit(*unit, read)) return false;
    process.unit = read;
  }
  return true;
}

// Needs the lock held. A folder that does not open or a write that fails leaves `unwritten` set,
// so the next change or the end of a batch tries again with the whole table.
void writeTable() {
  plist::Array entries;
  for (const auto &[pid, kept] : recordTable()) entries.emplace_back(entryDictionary(kept.process));
  const int folder = openPrivateStateFolder();
  record().unwritten = folder < 0 || !plist::writeFileAtomicallyAt(folder, kRestartRecordFileName,
                                                                   plist::Dictionary{{kApplied, entries}},
                                                                   kRestartRecordMode);
  if (folder >= 0) close(folder);
}

// Earlier versions kept the record in the Preferences folder, whose owner can write it.
void removeRecordFromPreferencesFolder() {
  const PreferencesFolderPtr folder = preferencesFolder();
  struct stat info {};
  // Only a regular file is removed; a symbolic link or a folder of that name stays.
  if (folder && fstatat(folder->fd, kRestartRecordFileName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    unlinkat(folder->fd, kRestartRecordFileName, 0);
  }
}

// Called with the lock held, after the table changed.
void changed() {
  // Set before the batch test, since the batch's destructor writes only when it finds this flag.
  record().unwritten = true;
  if (openBatches == 0) writeTable();
}

}  // namespace

namespace {

// The process kept under `pid`, when it is that very process kept for `target`.
std::optional<AppliedProcess> keptAs(int32_t pid, uint64_t startTime, const std::string &target) {
  // The lock is not recursive, so callers must not hold it. They get a copy, which stays valid
  // after the lock is released.
  std::lock_guard<std::mutex> lock(record().lock);
  const auto found = recordTable().find(pid);
  if (found == recordTable().end() || found->second.process.startTime != startTime ||
      found->second.process.target != target) {
    return std::nullopt;
  }
  return found->second.process;
}

}  // namespace

// Works in two steps: start times and cgroups are read without holding the lock, then the results
// are merged into the table under it.
void rememberBeforeApplying(const std::vector<ProcessToApply> &processes) {
  std::vector<AppliedProcess> toKeep;
  for (const ProcessToApply &process : processes) {
    const std::optional<uint64_t> startTime = processStartTime(process.pid);
    if (!startTime) continue;
    // A home once known stays: the process may already sit in a cgroup of ours by now. Only an
    // unknown one is asked for, so an unchanged pass asks the kernel nothing.
    const std::optional<AppliedProcess> known = keptAs(process.pid, *startTime, process.target);
    // Starting from the known entry also carries over its unit, so a process with nothing new
    // compares equal below and causes no write.
    AppliedProcess keep = known.value_or(AppliedProcess{process.pid, *startTime, process.target, "", ""});
    if (process.limited && keep.home.empty()) keep.home = memoryCgroupOrigin(process.pid).value_or(std::string());
    if (process.weighted && keep.cpuHome.empty()) keep.cpuHome = cpuCgroupOrigin(process.pid).value_or(std::string());
    toKeep.push_back(std::move(keep));
  }
  std::lock_guard<std::mutex> lock(record().lock);
  bool added = false;
  for (AppliedProcess &process : toKeep) {
    // A pid not kept yet gets a default entry here, which differs from the real process and so
    // counts as added.
    Kept &kept = recordTable()[process.pid];
    if (kept.process == process) continue;
    kept = Kept{std::move(process)};
    added = true;
  }
  // Not changed(): an open batch would put the write off until after the settings it has to
  // precede.
  if (added) writeTable();
}

void rememberApplied(const std::string &target, int32_t pid, const std::string &home, const std::string &cpuHome,
                     const std::optional<SystemdUnitRecord> &unit) {
  const std::optional<uint64_t> startTime = processStartTime(pid);
  if (!startTime) return;
  const AppliedProcess process{pid, *startTime, target, home, cpuHome, unit};
  std::lock_guard<std::mutex> lock(record().lock);
  Kept &kept = recordTable()[pid];
  // Cleared even when nothing else differs: settings were just applied, so
  // targetsWithAppliedProcesses must name the target again.
  kept.restoreUnderway = false;
  if (kept.process == process) return;
  kept.process = process;
  changed();
}

// Drops whatever is kept under the pid, without comparing start time or target. An unknown pid
// causes no write.
void forgetApplied(int32_t pid) {
  std::lock_guard<std::mutex> lock(record().lock);
  if (recordTable().erase(pid) != 0) changed();
}

std::vector<AppliedProcess> forgetGoneProcessesOf(const std::string &target) {
  std::vector<AppliedProcess> running;
  bool leftACgroup = false;
  // Walks a copy, as forgetApplied takes the lock and erases from the table. Without an open batch
  // each process dropped is a write of its own: three gone ones write the file three times.
  for (AppliedProcess &process : appliedProcessesOf(target)) {
    if (stillRuns(process)) {
      running.push_back(std::move(process));
      continue;
    }
    forgetApplied(process.pid);
    leftACgroup = leftACgroup || !process.home.empty() || !process.cpuHome.empty() || process.unit.has_value();
  }
  // Called once, after all the gone processes have left the record, and only if one of them had a
  // home or a unit.
  if (leftACgroup) releaseGoneCgroups();
  return running;
}

std::vector<AppliedProcess> appliedProcessesOf(const std::string &target) {
  std::lock_guard<std::mutex> lock(record().lock);
  std::vector<AppliedProcess> processes;
  for (const auto &[pid, kept] : recordTable()) {
    if (kept.process.target == target) processes.push_back(kept.process);
  }
  return processes;
}

std::set<std::string> targetsWithAppliedProcesses() {
  std::lock_guard<std::mutex> lock(record().lock);
  std::set<std::string> targets;
  for (const auto &[pid, kept] : recordTable()) {
    // One process not being restored is enough to name its target, for example one kept after the
    // restore was announced.
    if (!kept.restoreUnderway) targets.insert(kept.process.target);
  }
  return targets;
}

void setRestoreUnderway(const std::string &target, bool underway) {
  // The flag is not part of the file, so nothing is marked as unwritten.
  std::lock_guard<std::mutex> lock(record().lock);
  for (auto &[pid, kept] : recordTable()) {
    if (kept.process.target == target) kept.restoreUnderway = underway;
  }
}

// A process without a start time yields an empty optional, which equals no value, so a gone
// process gives false.
bool stillRuns(const AppliedProcess &process) { return processStartTime(process.pid) == process.startTime; }

RestartRecordBatch::RestartRecordBatch() { ++openBatches; }

RestartRecordBatch::~RestartRecordBatch() {
  // With two nested batches the inner one goes from 2 to 1 and returns; the outer one reaches 0
  // and writes.
  if (--openBatches != 0) return;
  std::lock_guard<std::mutex> lock(record().lock);
  // Another thread may have written meanwhile. Each write takes the whole table, so this thread's
  // changes are then saved already and the flag is clear.
  if (record().unwritten) writeTable();
}

void loadRestartRecord() {
  removeRecordFromPreferencesFolder();
  const int folder = openPrivateStateFolder();
  plist::Value read;
  if (folder >= 0) {
    removeStaleTemporaries(folder, kRestartRecordFileName);
    read = plist::readFileAt(folder, kRestartRecordFileName);
    close(folder);
  }
  // A file that is absent or not a dictionary counts as empty, and so gives an empty table.
  const plist::Dictionary file = read.asDictionary() != nullptr ? *read.asDictionary() : plist::Dictionary{};
  const plist::Value *applied = plist::find(file, kApplied);
  std::map<int32_t, Kept> table;
  if (applied != nullptr && applied->asArray() != nullptr) {
    for (const plist::Value &value : *applied->asArray()) {
      AppliedProcess process;
      // When two entries share a pid, the later one wins.
      if (readEntry(value, process)) table[process.pid] = Kept{process};
    }
  }
  std::lock_guard<std::mutex> lock(record().lock);
  recordTable() = std::move(table);
  record().unwritten = false;
}
