#include "process_events_handling.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apply_pass.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "idle_footprint.h"
#include "process_events.h"
#include "process_events_targets.h"
#include "process_snapshot.h"
#include "queue_check.h"
#include "start_settling.h"
#include "target_processes.h"
#include "target_tables.h"
#include "status_file.h"
#include "target_takeover.h"
#include "whole_app.h"

using procevents::Event;
using procevents::Kind;

namespace {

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
  BatchHandler(const ProcessEventTargets &known, const TrustedUsers &users, ProcessTable *table)
      : known_(known), tables_(targetTables()), users_(users), table_(table) {}

  // The targets whose process this was are looked up again.
  void followExit(int32_t pid) {
    for (const std::string &target : targetsKnownAt(pid, "", "")) lookUpAgain(target);
    for (auto &[target, others] : tables_.appProcesses) {
      if (std::erase(others, pid) != 0) updateStatusProcessCount(target, static_cast<int32_t>(others.size() + 1));
    }
  }

  // `now` is what the process is now.
  void followChange(int32_t pid, const ProcessRecord &now) {
    for (const std::string &target : targetsKnownAt(pid, now.name, now.identifier)) lookUpAgain(target);
    takeOverIfTarget(now.name, pid);
    if (!now.identifier.empty() && now.identifier != now.name) takeOverIfTarget(now.identifier, pid);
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

  // A real scan: the next copy may be a process that only forked, which no event told of.
  void lookUpAgain(const std::string &target) {
    const int32_t pid = getPIDForBundleID(target);
    if (table_ != nullptr && pid != 0 && !table_->knows(pid)) table_->learn(pid);
    actOnTarget(tables_, target, known_.targets.find(target)->second, pid);
  }

  void takeOverIfTarget(std::string_view key, int32_t pid) {
    const auto found = known_.targets.find(key);
    if (found == known_.targets.end()) return;
    const std::string &target = found->first;
    const int32_t last = lastKnownPid(tables_, target);
    if (last == pid || !mayBeTarget(pid, users_)) return;
    // The lookup rule: an earlier listed process that still runs as the target keeps it; a whole
    // app takes this one too, at once.
    if (last != 0 && listedBefore(last, pid) && runsAsTarget(last, target, users_)) {
      if (holdsWholeApp(target, found->second, last, users_)) join(target, found->second, last, pid);
      return;
    }
    actOnTarget(tables_, target, found->second, pid);
  }

  void join(const std::string &target, const vantrell::AppConfig &config, int32_t first, int32_t pid) {
    std::vector<int32_t> held{first};
    const auto kept = tables_.appProcesses.find(target);
    if (kept != tables_.appProcesses.end()) {
      if (std::find(kept->second.begin(), kept->second.end(), pid) != kept->second.end()) return;
      held.insert(held.end(), kept->second.begin(), kept->second.end());
    }
    held.insert(std::upper_bound(held.begin() + 1, held.end(), pid, listedBefore), pid);
    actOnApp(tables_, target, config, held);
  }

  const ProcessEventTargets &known_;
  TargetTables &tables_;
  const TrustedUsers &users_;
  ProcessTable *table_;
};

}  // namespace

void handleProcessEvents(std::span<const Event> events) {
  ON_QUEUE_ONLY(debounceQueue());
  followEventLoss(events);
  const ProcessEventTargets &known = targetsForProcessEvents();
  const bool following = known.enabled && !known.targets.empty();
  ProcessTable *table = keptProcessTable();
  // Starts that waited are read first, being older than anything in this batch.
  const std::vector<int32_t> settled = takeSettledStarts();
  if (following || table != nullptr) {
    const TrustedUsers users = trustedUsers();
    // Its identifiers were read for other users: it is built afresh when next asked for.
    if (table != nullptr && !(table->users() == users)) {
      dropProcessTable();
      table = nullptr;
    }
    std::optional<BatchHandler> handler;
    if (following) handler.emplace(known, users, table);
    // Read once, for the table and the targets alike; gone already: its exit follows.
    const auto readNow = [&](int32_t pid) {
      std::optional<ProcessRecord> read;
      const ProcessRecord *now = nullptr;
      if (table != nullptr) {
        now = table->learn(pid);
      } else if (handler) {
        read = readProcessRecord(pid, users);
        now = read ? &*read : nullptr;
      }
      if (handler && now != nullptr) handler->followChange(pid, *now);
    };
    for (const int32_t pid : settled) readNow(pid);
    const auto counting = eventsThatCount(events);
    for (size_t i = 0; i < events.size() && i < procevents::kMaxBatch; ++i) {
      if (!counting.test(i)) continue;
      const int32_t pid = events[i].pid;
      if (events[i].kind == Kind::exit) {
        forgetSettlingStart(pid);
        if (table != nullptr) table->forget(pid);
        if (handler) handler->followExit(pid);
      }
      if (events[i].kind == Kind::start && letStartSettle(pid)) continue;
      if (events[i].kind == Kind::start || events[i].kind == Kind::rename) {
        forgetSettlingStart(pid);
        readNow(pid);
      }
    }
    settleLater([] { handleProcessEvents({}); });
    giveBackWhenQuiet();
  }
  // Whatever the lost events were, one ordinary pass finds it; but only once everything that
  // waited has been read, since until then further events are dropped unannounced (a target
  // starting in the storm among them) and a pass run earlier would miss them.
  bool &passAfterLoss = currentDaemon().events.passAfterLoss;
  for (const Event &event : events) {
    if (event.kind == Kind::lost) passAfterLoss = true;
    if (event.kind == Kind::drained && passAfterLoss) {
      passAfterLoss = false;
      applyMemoryLimits();
    }
  }
  watchExitsOfKnownTargets();
}
