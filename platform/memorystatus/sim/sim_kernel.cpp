// The simulated kernel: one process-wide model behind a lock. The before-call hook runs outside
// the lock so that it may change the model (make a process vanish, for example).
#include "sim_kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "darwin_priority.h"
#include "memorystatus.h"
#include "process_start_time.h"

namespace simkernel {
namespace {

// A cgroup of ours; `held` while this program made it or was told its home. `weight` only in the
// cpu hierarchy.
struct OurCgroup {
  // Entries start out held; forgetCgroups clears the flag and adoptIn sets it again. releaseHeldIn
  // takes only the entries that have it set.
  bool held = true;
  // Empty means the home is not known: releaseCgroup and homeIn then fall back to "/", while
  // originIn answers ENOENT.
  std::optional<std::string> home;
  uint32_t weight = 0;
};

// The two hierarchies are apart, as on cgroup v1.
enum Hierarchy { kMemory, kCpu, kHierarchies };

// The member initialisers are the defaults that reset() restores, because it assigns a fresh
// Model. The map keyed by pid also gives the priority list its order.
struct Model {
  std::map<pid_t, ProcessState> processes;
  pid_t selfPid = 1;
  int32_t systemDefaultBand = 0;
  int32_t bandCeiling = JETSAM_PRIORITY_MAX;
  // Keyed by the priority asked for, not by the band finally stored; the mapped value is the errno
  // to fail with.
  std::map<int32_t, int> refusedBands;
  std::map<uint32_t, int> failedCommands;
  int getpriorityError = 0;
  int setpriorityError = 0;
  // The readback maps change only what reads report. The ProcessState underneath keeps what was
  // really set, and an entry stays until reset().
  std::map<pid_t, int> niceReadback;
  std::map<pid_t, std::pair<int32_t, int32_t>> memlimitReadback;
  std::map<pid_t, int32_t> bandReadback;
  bool listUnreadable = false;
  // An empty vector is still a list given by the test (a read yields 0 bytes); only nullopt brings
  // back the list built from the processes.
  std::optional<std::vector<uint8_t>> listBytes;
  std::function<void(const Call &)> beforeCall;
  std::vector<Call> calls;
  // One map per hierarchy, indexed by Hierarchy and keyed by cgroup path. The same path can be in
  // both maps with a different home in each.
  std::map<std::string, OurCgroup> ourCgroups[kHierarchies];
  // Consulted by the home, origin, adopt, release and join calls of both hierarchies. The CPU
  // weight calls do not look at it.
  int cgroupCallError = 0;
  int cpuWeightError = 0;
};

// Kept across reset(), so that no two processes added in one test program share a start time.
uint64_t lastStartTime = 0;

// Not recursive, so it is taken once per public function; the helpers that are passed a Model&
// expect the caller to hold it already.
std::mutex modelMutex;
Model &model() {
  static Model instance;
  return instance;
}

// Sets errno and yields -1, so that a failing path can be written as a single return statement.
int fail(int err) {
  errno = err;
  return -1;
}

// Records the call and runs the hook; the caller then takes the lock to serve it.
void announce(const Call &call) {
  // The hook is copied out under the lock and called after it is released. A hook that calls
  // removeProcess or another knob takes the same mutex and would deadlock otherwise. The model may
  // therefore differ between the announcement and the serving of the call, so callers look
  // processes up only afterwards.
  std::function<void(const Call &)> hook;
  {
    std::lock_guard lock(modelMutex);
    // Recorded before anything is validated, so calls that go on to fail are in the record too.
    model().calls.push_back(call);
    hook = model().beforeCall;
  }
  if (hook) hook(call);
}

// Works out the value for the call record only. It runs before serve() has checked the arguments,
// so a buffer is read only when its size matches the command exactly; anything else is recorded as
// 0.
int64_t valueSent(uint32_t command, const void *buffer, size_t size) {
  if (buffer == nullptr) return 0;
  if (command == MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES && size == sizeof(memorystatus_priority_properties_t)) {
    memorystatus_priority_properties_t properties;
    // Copied rather than cast, since the caller's buffer need not be aligned for the struct.
    memcpy(&properties, buffer, sizeof properties);
    return properties.priority;
  }
  if ((command == MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED || command == MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE) &&
      size == sizeof(int32_t)) {
    int32_t state;
    memcpy(&state, buffer, sizeof state);
    return state;
  }
  return 0;
}

uint32_t stateBits(const ProcessState &state) {
  return memorystatus_state_bits(state.managed, state.freezable, state.elevatedInactive);
}

// Serves both the size query (null buffer) and the read. Each returns a byte count, and the
// process list may change between the two calls.
int priorityList(Model &m, pid_t pid, void *buffer, size_t size) {
  // Takes precedence over bytes set by the test, and fails the size query as well as the read.
  if (m.listUnreadable) return fail(EPERM);
  // Raw bytes are handed out as they are: the pid filter is not applied, and a short buffer may
  // cut an entry in half.
  if (m.listBytes) {
    if (buffer == nullptr) return static_cast<int>(m.listBytes->size());
    size_t copied = std::min(size, m.listBytes->size());
    memcpy(buffer, m.listBytes->data(), copied);
    return static_cast<int>(copied);
  }
  std::vector<memorystatus_priority_entry_t> entries;
  for (const auto &[listed, state] : m.processes) {
    // pid 0 asks for every process; any other pid narrows the list to that one.
    if (pid != 0 && listed != pid) continue;
    auto readback = m.bandReadback.find(listed);
    entries.push_back({listed, readback == m.bandReadback.end() ? state.band : readback->second, 0,
                       std::max(state.memlimitActive, 0), stateBits(state)});
  }
  // Only a request for one particular pid can fail this way. With pid 0, an empty model gives a
  // size query of 0.
  if (pid != 0 && entries.empty()) return fail(ESRCH);
  const size_t entrySize = sizeof(memorystatus_priority_entry_t);
  if (buffer == nullptr) return static_cast<int>(entries.size() * entrySize);
  if (size < entrySize) return fail(EINVAL);
  // Only whole entries are copied. With three processes and room for two and a half entries, the
  // division gives 2, and the result is the size of two entries.
  size_t count = std::min(entries.size(), size / entrySize);
  memcpy(buffer, entries.data(), count * entrySize);
  return static_cast<int>(count * entrySize);
}

// ourMemoryCgroupFor appends the pid to this and ownerOf reads it back from the same offset, so
// the two must change together.
constexpr const char *kOurCgroupPrefix = "/vantrell/vantrell.";

// The process a cgroup of ours was made for.
pid_t ownerOf(const std::string &ourCgroup) {
  // Expects a path built by ourMemoryCgroupFor, as the keys of ourCgroups are:
  // "/vantrell/vantrell.42" gives 42.
  return static_cast<pid_t>(atoi(ourCgroup.c_str() + strlen(kOurCgroupPrefix)));
}

// Returns a reference, so that callers both read the process's place and move it by assigning.
std::string &cgroupIn(ProcessState &state, Hierarchy hierarchy) {
  return hierarchy == kMemory ? state.memoryCgroup : state.cpuCgroup;
}

// Moves every process out of the cgroup, including any that joined its owner there, then drops the
// entry. Returns the number of processes moved: 0 for an unknown path, and also for a known cgroup
// that nobody is in any more.
int releaseCgroup(Model &m, Hierarchy hierarchy, const std::string &ourCgroup) {
  auto &ours = m.ourCgroups[hierarchy];
  auto found = ours.find(ourCgroup);
  if (found == ours.end()) return 0;
  const std::string destination = found->second.home.value_or("/");
  int moved = 0;
  for (auto &[pid, state] : m.processes) {
    if (cgroupIn(state, hierarchy) != ourCgroup) continue;
    cgroupIn(state, hierarchy) = destination;
    ++moved;
  }
  ours.erase(found);
  return moved;
}

// Releases the cgroups the predicate picks and returns the total of processes moved, not of
// cgroups dropped.
template <typename Choose>
int releaseChosen(Model &m, Hierarchy hierarchy, Choose choose) {
  // Names are collected first because releaseCgroup erases from the very map being walked, which
  // would invalidate the loop's iterator.
  std::vector<std::string> chosen;
  for (const auto &[cgroup, ours] : m.ourCgroups[hierarchy]) {
    if (choose(cgroup, ours)) chosen.push_back(cgroup);
  }
  int moved = 0;
  for (const std::string &cgroup : chosen) moved += releaseCgroup(m, hierarchy, cgroup);
  return moved;
}

// A process leaving another's cgroup of ours takes that cgroup's home.
OurCgroup &placeInOwnCgroup(Model &m, Hierarchy hierarchy, pid_t pid, ProcessState &state) {
  auto &cgroups = m.ourCgroups[hierarchy];
  const std::string own = ourMemoryCgroupFor(pid);
  // A copy, because the process's path is overwritten below while the old one is still needed.
  const std::string leaving = cgroupIn(state, hierarchy);
  // Already in place: home and weight are left as they are. The lookup creates a held entry
  // without a home if the process was added to the model with this path and no entry exists.
  if (leaving == own) return cgroups[own];
  auto ours = cgroups.find(leaving);
  auto held = cgroups.find(own);
  if (held != cgroups.end() && held->second.held) {
    // Put back after someone else moved it out: the home stays.
  } else {
    // Without this inheritance the home could be another cgroup of ours. If pid 7 sits in pid 5's
    // cgroup, whose home is "/app", its own cgroup gets "/app" and not "/vantrell/vantrell.5". The
    // weight starts again at 0.
    cgroups[own] = {true, ours == cgroups.end() ? std::optional<std::string>(leaving) : ours->second.home};
  }
  cgroupIn(state, hierarchy) = own;
  // Checked after the move, so the process that just left no longer counts as an occupant.
  bool leftEmpty = std::none_of(m.processes.begin(), m.processes.end(),
                                [&](auto &entry) { return cgroupIn(entry.second, hierarchy) == leaving; });
  if (cgroups.count(leaving) != 0 && leftEmpty) cgroups.erase(leaving);
  // The reference stays valid after the erase above, as std::map keeps its other elements in
  // place; memorystatus_set_cpu_weight writes the weight through it.
  return cgroups[own];
}

int setPriority(Model &m, ProcessState &state, uint32_t flags, const memorystatus_priority_properties_t &properties) {
  int32_t band = properties.priority;
  // Checks the priority asked for. The system default band, put in its place further down, is not
  // compared with the ceiling.
  if (band < JETSAM_PRIORITY_IDLE_HEAD || band > m.bandCeiling) return fail(EINVAL);
  auto refused = m.refusedBands.find(band);
  if (refused != m.refusedBands.end()) return fail(refused->second);
  bool asserted = (flags & MEMORYSTATUS_SET_PRIORITY_ASSERTION) != 0;
  // Priority 0 without the assertion flag hands the process back. With a default band of 40 it
  // ends in band 40, whereas priority 0 with the flag stores 0.
  if (band == 0 && !asserted) {
    state.band = m.systemDefaultBand;
  } else {
    // Negative priorities that passed the range check are requests rather than bands, and are all
    // stored as the idle band.
    state.band = band < 0 ? JETSAM_PRIORITY_IDLE : band;
  }
  state.bandAsserted = asserted;
  return 0;
}

// Runs with the lock held. The order of checks decides the error seen: a failure set by the test
// first, then the command, then the buffer, then the process. A bad buffer for a missing pid is
// therefore EINVAL, not ESRCH.
int serve(Model &m, uint32_t command, pid_t pid, uint32_t flags, void *buffer, size_t size) {
  auto failed = m.failedCommands.find(command);
  if (failed != m.failedCommands.end()) return fail(failed->second);
  // Served ahead of the process lookup because the list accepts pid 0, which need not be in the
  // model.
  if (command == MEMORYSTATUS_CMD_GET_PRIORITY_LIST) return priorityList(m, pid, buffer, size);

  bool needsRecord = command == MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES ||
                     command == MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES ||
                     command == MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES;
  bool needsState = command == MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED || command == MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE;
  bool known = needsRecord || needsState || command == MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED ||
               command == MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE ||
               command == MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_DISABLE;
  if (!known) return fail(EINVAL);
  // The copies in the cases below rely on this check for a non-null buffer of the full record
  // size.
  if (needsRecord && (buffer == nullptr || size != 16)) return fail(EINVAL);
  if (needsState && (buffer == nullptr || size != sizeof(int32_t))) return fail(EINVAL);
  auto found = m.processes.find(pid);
  if (found == m.processes.end()) return fail(ESRCH);
  ProcessState &state = found->second;

  switch (command) {
    case MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES: {
      memorystatus_priority_properties_t properties;
      memcpy(&properties, buffer, sizeof properties);
      return setPriority(m, state, flags, properties);
    }
    case MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES: {
      memorystatus_memlimit_properties_t limits;
      memcpy(&limits, buffer, sizeof limits);
      // 0 or less is no limit, as on the Linux backend.
      state.memlimitActive = std::max(limits.memlimit_active, 0);
      // An attribute without a limit is dropped: active -1 with attribute 1 is stored as 0 and 0.
      state.memlimitActiveAttr = limits.memlimit_active > 0 ? limits.memlimit_active_attr : 0;
      state.memlimitInactive = std::max(limits.memlimit_inactive, 0);
      state.memlimitInactiveAttr = limits.memlimit_inactive > 0 ? limits.memlimit_inactive_attr : 0;
      // One positive limit is enough. Active 0 with inactive 50 still puts the process in its own
      // cgroup; only when neither is positive is that cgroup released.
      if (limits.memlimit_active > 0 || limits.memlimit_inactive > 0) {
        placeInOwnCgroup(m, kMemory, pid, state);
      } else {
        releaseCgroup(m, kMemory, ourMemoryCgroupFor(pid));
      }
      return 0;
    }
    case MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES: {
      memorystatus_memlimit_properties_t limits{state.memlimitActive, state.memlimitActiveAttr, state.memlimitInactive,
                                                state.memlimitInactiveAttr};
      auto readback = m.memlimitReadback.find(pid);
      // Replaces just the two limits; the attributes reported are still the stored ones.
      if (readback != m.memlimitReadback.end()) {
        limits.memlimit_active = readback->second.first;
        limits.memlimit_inactive = readback->second.second;
      }
      memcpy(buffer, &limits, sizeof limits);
      return 0;
    }
    case MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE:
    case MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_DISABLE:
      state.elevatedInactive = command == MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE;
      return 0;
    case MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED:
    case MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE: {
      // Any non-zero value is stored as 1, so sending 5 reads back as 1.
      int32_t value;
      memcpy(&value, buffer, sizeof value);
      (command == MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED ? state.managed : state.freezable) = value != 0 ? 1 : 0;
      return 0;
    }
    default:  // GET_PROCESS_IS_MANAGED
      // The state is the return value itself and the buffer is not used. The `known` check above
      // leaves no other command to reach this default.
      return state.managed;
  }
}

}  // namespace

// Used for both hierarchies, despite the name.
std::string ourMemoryCgroupFor(pid_t pid) { return kOurCgroupPrefix + std::to_string(pid); }

void forgetCgroups() {
  std::lock_guard lock(modelMutex);
  for (auto &hierarchy : model().ourCgroups) {
    // The entries themselves stay, and the processes stay inside them. Keeping the weight lets
    // memorystatus_get_cpu_weight still report it, while releaseHeldIn passes the cgroup over
    // until adoptIn supplies a home.
    for (auto &entry : hierarchy) entry.second = {false, std::nullopt, entry.second.weight};
  }
}

std::optional<uint32_t> cpuWeightOf(const std::string &ourCgroup) {
  std::lock_guard lock(modelMutex);
  auto found = model().ourCgroups[kCpu].find(ourCgroup);
  if (found == model().ourCgroups[kCpu].end()) return std::nullopt;
  return found->second.weight;
}

void failCpuWeight(int err) {
  std::lock_guard lock(modelMutex);
  model().cpuWeightError = err;
}

void failMemoryCgroupCalls(int err) {
  std::lock_guard lock(modelMutex);
  model().cgroupCallError = err;
}

void reset() {
  std::lock_guard lock(modelMutex);
  // Also drops the hook and the call record. lastStartTime lies outside the model and keeps
  // counting.
  model() = Model{};
}

void addProcess(pid_t pid, const ProcessState &state) {
  std::lock_guard lock(modelMutex);
  // Replaces any process already under this pid. The assignment yields the stored element, so the
  // start time below is set in the model and not in the caller's state.
  ProcessState &added = model().processes[pid] = state;
  // For example, the first process added gets 1; removed and added again with startTime 0, the
  // same pid gets 2. A start time given by the test is kept and does not advance the counter.
  if (added.startTime == 0) added.startTime = ++lastStartTime;
}

void removeProcess(pid_t pid) {
  std::lock_guard lock(modelMutex);
  // Its cgroup entries remain until releaseGoneIn finds that their owner is missing.
  model().processes.erase(pid);
}

std::optional<ProcessState> process(pid_t pid) {
  std::lock_guard lock(modelMutex);
  auto found = model().processes.find(pid);
  if (found == model().processes.end()) return std::nullopt;
  // A snapshot: changing it does not touch the model.
  return found->second;
}

void setSelfPid(pid_t pid) {
  std::lock_guard lock(modelMutex);
  model().selfPid = pid;
}

void setSystemDefaultBand(int32_t band) {
  std::lock_guard lock(modelMutex);
  model().systemDefaultBand = band;
}

void setBandCeiling(int32_t ceiling) {
  std::lock_guard lock(modelMutex);
  model().bandCeiling = ceiling;
}

void refuseBand(int32_t band, int err) {
  std::lock_guard lock(modelMutex);
  if (err == 0) {
    model().refusedBands.erase(band);
  } else {
    model().refusedBands[band] = err;
  }
}

void failCommand(uint32_t command, int err) {
  std::lock_guard lock(modelMutex);
  if (err == 0) {
    model().failedCommands.erase(command);
  } else {
    model().failedCommands[command] = err;
  }
}

void failGetpriority(int err) {
  std::lock_guard lock(modelMutex);
  model().getpriorityError = err;
}

void failSetpriority(int err) {
  std::lock_guard lock(modelMutex);
  model().setpriorityError = err;
}

void overrideNiceReadback(pid_t pid, int nice) {
  std::lock_guard lock(modelMutex);
  model().niceReadback[pid] = nice;
}

void overrideMemlimitReadback(pid_t pid, int32_t active, int32_t inactive) {
  std::lock_guard lock(modelMutex);
  model().memlimitReadback[pid] = {active, inactive};
}

void overrideBandReadback(pid_t pid, int32_t band) {
  std::lock_guard lock(modelMutex);
  model().bandReadback[pid] = band;
}

void setPriorityListUnreadable(bool unreadable) {
  std::lock_guard lock(modelMutex);
  model().listUnreadable = unreadable;
}

void setPriorityListBytes(std::optional<std::vector<uint8_t>> bytes) {
  std::lock_guard lock(modelMutex);
  // Passing nullopt returns to the list built from the processes.
  model().listBytes = std::move(bytes);
}

void setBeforeCallHook(std::function<void(const Call &)> hook) {
  std::lock_guard lock(modelMutex);
  model().beforeCall = std::move(hook);
}

std::vector<Call> calls() {
  std::lock_guard lock(modelMutex);
  return model().calls;
}

void clearCalls() {
  std::lock_guard lock(modelMutex);
  model().calls.clear();
}

}  // namespace simkernel

extern "C" int memorystatus_control(uint32_t command, int32_t pid, uint32_t flags, void *buffer, size_t buffersize) {
  using namespace simkernel;
  // Must come before the lock is taken, since announce() takes the same mutex.
  announce({"memorystatus_control", command, pid, flags, valueSent(command, buffer, buffersize)});
  std::lock_guard lock(modelMutex);
  return serve(model(), command, pid, flags, buffer, buffersize);
}

namespace simkernel {
namespace {

// Looks up the cgroup the process is in now, not the one named for its pid, so a process that
// joined a leader gets the home of the leader's cgroup. ENOENT means it is in no cgroup of ours.
int homeIn(Hierarchy hierarchy, const char *call, pid_t pid, char *buffer, size_t size) {
  announce({call, 0, pid, 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (m.cgroupCallError != 0) return fail(m.cgroupCallError);
  if (buffer == nullptr) return fail(EINVAL);
  auto found = m.processes.find(pid);
  if (found == m.processes.end()) return fail(ESRCH);
  auto ours = m.ourCgroups[hierarchy].find(cgroupIn(found->second, hierarchy));
  if (ours == m.ourCgroups[hierarchy].end()) return fail(ENOENT);
  const std::string home = ours->second.home.value_or("/");
  // Equal is too small as well, because the terminating NUL needs a byte: "/app" has length 4 and
  // needs a buffer of 5.
  if (home.size() >= size) return fail(ERANGE);
  memcpy(buffer, home.c_str(), home.size() + 1);
  return 0;
}

// Unlike homeIn, it also answers for a process outside our cgroups, with the path it is in. Inside
// one it gives the recorded home, and fails with ENOENT instead of guessing "/" when none is
// known.
int originIn(Hierarchy hierarchy, const char *call, pid_t pid, char *buffer, size_t size) {
  announce({call, 0, pid, 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (m.cgroupCallError != 0) return fail(m.cgroupCallError);
  if (buffer == nullptr) return fail(EINVAL);
  auto found = m.processes.find(pid);
  if (found == m.processes.end()) return fail(ESRCH);
  std::optional<std::string> origin = cgroupIn(found->second, hierarchy);
  auto ours = m.ourCgroups[hierarchy].find(*origin);
  // Copies the optional itself, so an unknown home empties `origin` and the next check reports it.
  if (ours != m.ourCgroups[hierarchy].end()) origin = ours->second.home;
  if (!origin) return fail(ENOENT);
  if (origin->size() >= size) return fail(ERANGE);
  memcpy(buffer, origin->c_str(), origin->size() + 1);
  return 0;
}

int adoptIn(Hierarchy hierarchy, const char *call, pid_t pid, uint64_t start_time, const char *home) {
  announce({call, 0, pid, 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (m.cgroupCallError != 0) return fail(m.cgroupCallError);
  // A home must be an absolute path outside our own tree, or a release would move processes back
  // into it. The length 10 covers "/vantrell/" with its final slash, so a sibling such as
  // "/vantrellx" is accepted.
  if (home == nullptr || home[0] != '/' || strcmp(home, "/vantrell") == 0 || strncmp(home, "/vantrell/", 10) == 0) {
    return fail(EINVAL);
  }
  // The cgroup is named for the pid; a process now running under it with another start time is
  // not the one it was made for.
  auto running = m.processes.find(pid);
  auto ours = m.ourCgroups[hierarchy].find(ourMemoryCgroupFor(pid));
  // The start time is compared only while a process runs under the pid. With none running the home
  // is still accepted, so that releasing the gone cgroup can return any remaining members to it.
  if (ours == m.ourCgroups[hierarchy].end() || (running != m.processes.end() && running->second.startTime != start_time)) {
    return fail(ENOENT);
  }
  ours->second.held = true;
  ours->second.home = std::string(home);
  return 0;
}

int releaseGoneIn(Hierarchy hierarchy, const char *call) {
  announce({call, 0, 0, 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (m.cgroupCallError != 0) return fail(m.cgroupCallError);
  // Goes by the owner's pid alone. If pid 7 joined pid 5's cgroup and 5 is then removed, this
  // moves 7 to the home and counts 1.
  return releaseChosen(m, hierarchy, [&](const std::string &cgroup, const OurCgroup &) {
    return m.processes.count(ownerOf(cgroup)) == 0;
  });
}

int releaseHeldIn(Hierarchy hierarchy, const char *call) {
  announce({call, 0, 0, 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (m.cgroupCallError != 0) return fail(m.cgroupCallError);
  return releaseChosen(m, hierarchy, [](const std::string &, const OurCgroup &ours) { return ours.held; });
}

}  // namespace
}  // namespace simkernel

extern "C" int memorystatus_memory_cgroup_home(pid_t pid, char *buffer, size_t size) {
  return simkernel::homeIn(simkernel::kMemory, "memorystatus_memory_cgroup_home", pid, buffer, size);
}

extern "C" int memorystatus_memory_cgroup_origin(pid_t pid, char *buffer, size_t size) {
  return simkernel::originIn(simkernel::kMemory, "memorystatus_memory_cgroup_origin", pid, buffer, size);
}

extern "C" int memorystatus_adopt_memory_cgroup_home(pid_t pid, uint64_t start_time, const char *home) {
  return simkernel::adoptIn(simkernel::kMemory, "memorystatus_adopt_memory_cgroup_home", pid, start_time, home);
}

extern "C" int memorystatus_release_gone_memory_cgroups(void) {
  return simkernel::releaseGoneIn(simkernel::kMemory, "memorystatus_release_gone_memory_cgroups");
}

extern "C" int memorystatus_release_memory_cgroups(void) {
  return simkernel::releaseHeldIn(simkernel::kMemory, "memorystatus_release_memory_cgroups");
}

extern "C" int memorystatus_set_cpu_weight(pid_t pid, uint32_t weight) {
  using namespace simkernel;
  announce({"memorystatus_set_cpu_weight", 0, pid, 0, weight});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  auto found = m.processes.find(pid);
  if (found == m.processes.end()) return fail(ESRCH);
  // Handing back comes before the failure knob, so it works even while setting a weight is made to
  // fail. It succeeds whether or not there was a cgroup to release.
  if (weight == 0) {
    releaseCgroup(m, kCpu, ourMemoryCgroupFor(pid));
    return 0;
  }
  if (m.cpuWeightError != 0) return fail(m.cpuWeightError);
  // The weight is written after the placement because a newly made entry starts with 0.
  placeInOwnCgroup(m, kCpu, pid, found->second).weight = weight;
  return 0;
}

extern "C" int memorystatus_get_cpu_weight(pid_t pid, uint32_t *weight) {
  using namespace simkernel;
  announce({"memorystatus_get_cpu_weight", 0, pid, 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (weight == nullptr) return fail(EINVAL);
  auto found = m.processes.find(pid);
  if (found == m.processes.end()) return fail(ESRCH);
  // Looked up by the cgroup the process is in, so a member reads the weight set for its leader;
  // outside our cgroups the answer is 0.
  auto ours = m.ourCgroups[kCpu].find(found->second.cpuCgroup);
  *weight = ours == m.ourCgroups[kCpu].end() ? 0 : ours->second.weight;
  return 0;
}

extern "C" int memorystatus_cpu_cgroup_home(pid_t pid, char *buffer, size_t size) {
  return simkernel::homeIn(simkernel::kCpu, "memorystatus_cpu_cgroup_home", pid, buffer, size);
}

extern "C" int memorystatus_cpu_cgroup_origin(pid_t pid, char *buffer, size_t size) {
  return simkernel::originIn(simkernel::kCpu, "memorystatus_cpu_cgroup_origin", pid, buffer, size);
}

extern "C" int memorystatus_adopt_cpu_cgroup_home(pid_t pid, uint64_t start_time, const char *home) {
  return simkernel::adoptIn(simkernel::kCpu, "memorystatus_adopt_cpu_cgroup_home", pid, start_time, home);
}

extern "C" int memorystatus_release_gone_cpu_cgroups(void) {
  return simkernel::releaseGoneIn(simkernel::kCpu, "memorystatus_release_gone_cpu_cgroups");
}

extern "C" int memorystatus_release_cpu_cgroups(void) {
  return simkernel::releaseHeldIn(simkernel::kCpu, "memorystatus_release_cpu_cgroups");
}

extern "C" int memorystatus_join_process(pid_t pid, pid_t leader) {
  using namespace simkernel;
  // The leader's pid travels in the record's value field.
  announce({"memorystatus_join_process", 0, pid, 0, static_cast<uint32_t>(leader)});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  auto member = m.processes.find(pid);
  auto placed = m.processes.find(leader);
  if (member == m.processes.end() || placed == m.processes.end()) return fail(ESRCH);
  if (m.cgroupCallError != 0) return fail(m.cgroupCallError);
  for (const Hierarchy hierarchy : {kMemory, kCpu}) {
    const std::string place = cgroupIn(placed->second, hierarchy);
    // Each hierarchy is decided by itself: a leader with only a CPU weight takes the member along
    // there and leaves its memory cgroup alone. Just the path changes; the member's stored limits
    // do not.
    if (m.ourCgroups[hierarchy].count(place) == 0) continue;
    const std::string leaving = cgroupIn(member->second, hierarchy);
    cgroupIn(member->second, hierarchy) = place;
    const bool leftEmpty = std::none_of(m.processes.begin(), m.processes.end(),
                                        [&](auto &entry) { return cgroupIn(entry.second, hierarchy) == leaving; });
    // A cgroup of ours that the member was the last to leave is dropped, as in placeInOwnCgroup.
    // For a path that is not ours the erase does nothing.
    if (leaving != place && leftEmpty) m.ourCgroups[hierarchy].erase(leaving);
  }
  return 0;
}

// The simulated machine has no systemd: limits and weights stay in its own cgroups.
extern "C" int memorystatus_systemd_runs(void) { return 0; }

extern "C" const char *memorystatus_bus_error(void) { return nullptr; }

extern "C" int memorystatus_unit_record(pid_t, memorystatus_unit_record_t *) {
  // No process has a unit here, which agrees with memorystatus_systemd_runs answering 0.
  errno = ENOENT;
  return -1;
}

extern "C" int memorystatus_adopt_unit_record(pid_t, uint64_t, const memorystatus_unit_record_t *) {
  errno = ENOTSUP;
  return -1;
}

extern "C" int memorystatus_release_gone_units(void) { return 0; }

extern "C" int memorystatus_release_units(void) { return 0; }

namespace darwin {

using namespace simkernel;

int getpriority(int which, id_t who) {
  announce({"getpriority", static_cast<uint32_t>(which), static_cast<int32_t>(who), 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (m.getpriorityError != 0) return fail(m.getpriorityError);
  // who 0 means the caller, which is the simulated self pid and not the pid of the test program.
  pid_t pid = who == 0 ? m.selfPid : static_cast<pid_t>(who);
  auto found = m.processes.find(pid);
  if (which != PRIO_PROCESS && which != PRIO_DARWIN_ROLE) return fail(EINVAL);
  if (found == m.processes.end()) return fail(ESRCH);
  if (which == PRIO_DARWIN_ROLE) return found->second.role;
  auto readback = m.niceReadback.find(pid);
  // A nice value of -1 looks the same as a failure. Success leaves errno untouched, so a caller
  // has to clear it beforehand to tell them apart.
  return readback == m.niceReadback.end() ? found->second.nice : readback->second;
}

int setpriority(int which, id_t who, int value) {
  announce({"setpriority", static_cast<uint32_t>(which), static_cast<int32_t>(who), 0, value});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (m.setpriorityError != 0) return fail(m.setpriorityError);
  pid_t pid = who == 0 ? m.selfPid : static_cast<pid_t>(who);
  auto found = m.processes.find(pid);
  if (which != PRIO_PROCESS && which != PRIO_DARWIN_ROLE) return fail(EINVAL);
  if (found == m.processes.end()) return fail(ESRCH);
  // Role and nice value are stored separately, and the role is kept exactly as given.
  if (which == PRIO_DARWIN_ROLE) {
    found->second.role = value;
  } else {
    found->second.nice = std::clamp(value, -20, 20);  // as BSD clamps to PRIO_MIN..PRIO_MAX
  }
  return 0;
}

pid_t getpid() {
  std::lock_guard lock(modelMutex);
  return model().selfPid;
}

// Reads the stored nice value directly; neither overrideNiceReadback nor failGetpriority affects
// it.
int getpriority_range(pid_t pid, int *lowest, int *highest) {
  announce({"getpriority_range", PRIO_PROCESS, static_cast<int32_t>(pid), 0, 0});
  std::lock_guard lock(modelMutex);
  Model &m = model();
  if (lowest == nullptr || highest == nullptr) return fail(EINVAL);
  auto found = m.processes.find(pid);
  if (found == m.processes.end()) return fail(ESRCH);
  // The model keeps one nice value per process, as the device does.
  *lowest = *highest = found->second.nice;
  return 0;
}

}  // namespace darwin

extern "C" int memorystatus_process_start_time(pid_t pid, uint64_t *startTime) {
  using namespace simkernel;
  // Does not go through announce(), so the call record does not show it and the hook does not run.
  std::lock_guard lock(modelMutex);
  if (startTime == nullptr) return fail(EINVAL);
  auto found = model().processes.find(pid);
  if (found == model().processes.end()) return fail(ESRCH);
  *startTime = found->second.startTime;
  return 0;
}
