#include "process_events_handling.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apply_pass.h"
#include "bundle_identifiers.h"
#include "libproc.h"
#include "process_events.h"
#include "process_events_targets.h"
#include "process_snapshot.h"
#include "target_tables.h"
#include "target_takeover.h"

using procevents::Event;
using procevents::Kind;

namespace {

constexpr size_t kNameBufferSize = 256;

// Within one batch only the last event of a process says what it is now: a start or rename
// followed by anything else of the same pid needs no look at the process (it has moved on or
// gone). Exits always count, since they end what came before.
std::bitset<procevents::kMaxBatch> eventsThatCount(std::span<const Event> events) {
  std::array<std::pair<int32_t, uint32_t>, procevents::kMaxBatch> byProcess;
  const size_t count = std::min(events.size(), procevents::kMaxBatch);
  for (size_t i = 0; i < count; ++i) byProcess[i] = {events[i].pid, uint32_t(i)};
  std::sort(byProcess.begin(), byProcess.begin() + long(count));
  std::bitset<procevents::kMaxBatch> counting;
  for (size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count || byProcess[i + 1].first != byProcess[i].first;
    const uint32_t index = byProcess[i].second;
    if (last || events[index].kind == Kind::exit) counting.set(index);
  }
  return counting;
}

class BatchHandler {
 public:
  explicit BatchHandler(const ProcessEventTargets &known) : known_(known), tables_(targetTables()) {}

  // The targets whose process this was are looked up again.
  void followExit(int32_t pid) {
    for (const std::string &target : targetsKnownAt(pid, "", "")) lookUpAgain(target);
  }

  void followChange(int32_t pid) {
    char name[kNameBufferSize] = {};
    // Gone already: its exit follows.
    if (proc_name(pid, name, sizeof name) < 1) return;
    const std::string identifier = bundleIdentifierOf(pid, users());
    for (const std::string &target : targetsKnownAt(pid, name, identifier)) lookUpAgain(target);
    takeOverIfTarget(std::string_view(name), pid);
    if (!identifier.empty() && identifier != name) takeOverIfTarget(identifier, pid);
  }

 private:
  // Targets that had `pid` as their process and no longer run as it (the name and identifier it
  // has now, "" for a process that has gone).
  std::vector<std::string> targetsKnownAt(int32_t pid, std::string_view name, std::string_view identifier) const {
    std::vector<std::string> targets;
    for (const auto &[target, last] : tables_.lastKnownPids) {
      if (last == pid && target != name && target != identifier && known_.targets.count(target) != 0) {
        targets.push_back(target);
      }
    }
    return targets;
  }

  void lookUpAgain(const std::string &target) {
    actOnTarget(tables_, target, known_.targets.find(target)->second, getPIDForBundleID(target));
  }

  void takeOverIfTarget(std::string_view key, int32_t pid) {
    const auto found = known_.targets.find(key);
    if (found == known_.targets.end()) return;
    const std::string &target = found->first;
    const int32_t last = lastKnownPid(tables_, target);
    if (last == pid || !mayBeTarget(pid, users())) return;
    // The lookup rule: an earlier listed process that still runs as the target keeps it.
    if (last != 0 && listedBefore(last, pid) && runsAsTarget(last, target, users())) return;
    actOnTarget(tables_, target, found->second, pid);
  }

  const TrustedUsers &users() {
    if (!users_) users_ = trustedUsers();
    return *users_;
  }

  const ProcessEventTargets &known_;
  TargetTables &tables_;
  std::optional<TrustedUsers> users_;
};

}  // namespace

void handleProcessEvents(std::span<const Event> events) {
  const ProcessEventTargets &known = targetsForProcessEvents();
  if (known.enabled && !known.targets.empty()) {
    const auto counting = eventsThatCount(events);
    BatchHandler handler(known);
    for (size_t i = 0; i < events.size() && i < procevents::kMaxBatch; ++i) {
      if (!counting.test(i)) continue;
      if (events[i].kind == Kind::exit) handler.followExit(events[i].pid);
      if (events[i].kind == Kind::start || events[i].kind == Kind::rename) handler.followChange(events[i].pid);
    }
  }
  // Whatever the lost events were, one ordinary pass finds it; but only once everything that
  // waited has been read, since until then further events are dropped unannounced (a target
  // starting in the storm among them) and a pass run earlier would miss them.
  static bool passAfterLoss = false;
  for (const Event &event : events) {
    if (event.kind == Kind::lost) passAfterLoss = true;
    if (event.kind == Kind::drained && passAfterLoss) {
      passAfterLoss = false;
      applyMemoryLimits();
    }
  }
  watchExitsOfKnownTargets();
}
