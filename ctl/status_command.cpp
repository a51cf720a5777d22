/*
 * Reports the daemon and each usable target of the configuration, as text or as one JSON document.
 * runStatus gathers everything first: the tree's paths, the configuration, the daemon found
 * through its lock file, then one TargetState per target. Only then does it pass the results to
 * one of the two printers, which take no readings themselves, so both formats rest on the same
 * facts. The readings are made one after another rather than at one instant, so a process can exit
 * between the snapshot and its own reading.
 */
#include "status_command.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config_values.h"
#include "configuration.h"
#include "configuration_file.h"
#include "daemon_presence.h"
#include "process_reading.h"
#include "process_snapshot.h"
#include "target_log_line.h"
#include "tree_files.h"
#include "trusted_users.h"
#include "whole_app.h"

using nlohmann::json;

namespace {

// An empty `processes` means the snapshot held nothing under the name. A missing lastLogLine means
// either that the log gave no lines or that none of them is about the target.
struct TargetState {
  std::string name;
  std::vector<ProcessReading> processes;
  bool locked = false;
  std::optional<std::string> lastLogLine;
};

std::vector<TargetState> readTargets(const plist::Dictionary &config, const TreeFiles &files) {
  // The log and the process snapshot are each read once, before the loop, and serve all the
  // targets; a long list costs no further reads of either.
  const auto logLines = readLogLines(files.log);
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  std::vector<TargetState> targets;
  for (const auto &[name, appConfig] : vantrell::usableTargets(config)) {
    TargetState state;
    state.name = name;
    if (const auto found = snapshot.find(name); found != snapshot.end()) {
      // A whole app is every process the daemon holds for it, the first one first.
      if (holdsWholeApp(name, appConfig, found->second, trustedUsers())) {
        // A process that has exited since the snapshot still gets its entry; its nice value then
        // reads as unknown.
        for (const int32_t pid : snapshot.findAll(name)) state.processes.push_back(readProcess(pid));
      } else {
        state.processes.push_back(readProcess(found->second));
      }
    }
    // Comes from the configuration, not from the process: an absent setting and an explicit false
    // both count as not locked.
    state.locked = appConfig.settings().stripsManagement().value_or(false);
    if (logLines) state.lastLogLine = lastLineAbout(*logLines, name);
    targets.push_back(std::move(state));
  }
  return targets;
}

std::string limitText(int32_t mb) { return mb > 0 ? std::to_string(mb) + " MB" : "none"; }

template <typename T>
std::string orUnknown(const std::optional<T> &value) {
  // Tests whether a value is present, not what it is, so a nice value of 0 or -1 prints as a
  // number.
  return value ? std::to_string(*value) : "unknown";
}

void printText(const TreeFiles &files, const std::string &state, const DaemonPresence &daemon,
               const std::vector<TargetState> &targets) {
  printf("tree:          %s\n", files.root.c_str());
  printf("configuration: %s (%s)\n", files.configuration.c_str(), state.c_str());
  // Pid 0 also covers a daemon that could not be looked for; the problem text then follows "not
  // running" after a colon.
  if (daemon.pid == 0) {
    printf("vantrelld:     not running%s%s\n", daemon.problem.empty() ? "" : ": ", daemon.problem.c_str());
  } else {
    printf("vantrelld:     running, pid %d\n", daemon.pid);
    if (daemon.capEff) {
      printf("capabilities:  CapEff %016" PRIx64, *daemon.capEff);
      for (const auto &[name, held] : daemonCapabilities(*daemon.capEff)) printf(", %s %s", name.c_str(), held ? "yes" : "no");
      printf("\n");
    } else {
      printf("capabilities:  unknown (cannot read /proc/%d/status)\n", daemon.pid);
    }
  }
  for (const TargetState &target : targets) {
    printf("\n%s\n", target.name.c_str());
    if (target.processes.empty()) printf("  process:   not running\n");
    for (const ProcessReading &process : target.processes) {
      printf("  process:   pid %d\n", process.pid);
      printf("  nice:      %s\n", orUnknown(process.nice).c_str());
      printf("  band:      %s\n", orUnknown(process.band).c_str());
      printf("  cgroup:    %s\n", process.cgroup ? process.cgroup->c_str() : "unknown");
      printf("  limits:    active %s, inactive %s\n", limitText(process.limitActiveMB).c_str(),
             limitText(process.limitInactiveMB).c_str());
      // Printed only when the CPU path differs from the memory path above. An unknown CPU path
      // prints nothing here, whereas the JSON report gives null for it.
      if (process.cpuCgroup && *process.cpuCgroup != process.cgroup.value_or("")) {
        printf("  cpu cgroup: %s\n", process.cpuCgroup->c_str());
      }
      printf("  cpu weight: %s\n", process.cpuWeight > 0 ? std::to_string(process.cpuWeight).c_str() : "none of ours");
    }
    printf("  locked:    %s\n", target.locked ? "yes (StripManaged)" : "no");
    printf("  last log:  %s\n", target.lastLogLine ? target.lastLogLine->c_str() : "none");
  }
}

template <typename T>
json orNull(const std::optional<T> &value) {
  // Both arms are made json because the conditional operator needs a common type. The key stays in
  // the report with null, so a reader can tell an unknown value from 0.
  return value ? json(*value) : json(nullptr);
}

void printJson(const TreeFiles &files, const std::string &state, bool enabled, const DaemonPresence &daemon,
               const std::vector<TargetState> &targets) {
  json report;
  report["tree"] = files.root;
  report["configuration"] = files.configuration;
  report["configurationState"] = state;
  report["enabled"] = enabled;
  // operator[] creates the entry as null, and the first assignment through the reference turns it
  // into an object.
  json &vantrelld = report["daemon"];
  vantrelld["running"] = daemon.pid != 0;
  vantrelld["pid"] = daemon.pid != 0 ? json(daemon.pid) : json(nullptr);
  if (daemon.capEff) {
    // Sixteen hex digits for 64 bits, plus the terminating null. The mask goes out as a string,
    // which spares it the rounding of JSON readers that hold numbers as doubles, exact only up to
    // 2^53.
    char hex[17];
    snprintf(hex, sizeof hex, "%016" PRIx64, *daemon.capEff);
    vantrelld["capEff"] = hex;
    for (const auto &[name, held] : daemonCapabilities(*daemon.capEff)) vantrelld["capabilities"][name] = held;
  } else {
    vantrelld["capEff"] = nullptr;
  }
  if (!daemon.problem.empty()) vantrelld["problem"] = daemon.problem;
  // Set before the loop so that a configuration without targets gives [] rather than leaving the
  // key out.
  report["targets"] = json::array();
  for (const TargetState &target : targets) {
    json entry;
    entry["name"] = target.name;
    entry["processes"] = json::array();
    for (const ProcessReading &process : target.processes) {
      entry["processes"].push_back({{"pid", process.pid},
                                    {"nice", orNull(process.nice)},
                                    {"band", orNull(process.band)},
                                    {"cgroup", orNull(process.cgroup)},
                                    {"memLimitActiveMB", process.limitActiveMB},
                                    {"memLimitInactiveMB", process.limitInactiveMB},
                                    {"cpuCgroup", orNull(process.cpuCgroup)},
                                    {"cpuWeight", process.cpuWeight > 0 ? json(process.cpuWeight) : json(nullptr)}});
    }
    entry["locked"] = target.locked;
    entry["lastLogLine"] = orNull(target.lastLogLine);
    report["targets"].push_back(std::move(entry));
  }
  // Names and log lines are the user's bytes: invalid UTF-8 is replaced rather than refused.
  printf("%s\n", report.dump(2, ' ', false, json::error_handler_t::replace).c_str());
}

}  // namespace

// Inside this function `json` is the flag and hides the nlohmann alias of the same name.
int runStatus(bool json) {
  const TreeFiles files = treeFiles();
  // Unreadable reads as empty, as the daemon reads it: switched off, no targets.
  const ConfigurationFile file = readConfigurationFile(files.configuration);
  const plist::Dictionary config = file.config.value_or(plist::Dictionary{});
  const bool enabled = vantrell::isEnabled(config);
  const std::string state = !file.config ? file.problem : enabled ? "enabled" : "switched off";
  const DaemonPresence daemon = findDaemon(files.lock);
  const std::vector<TargetState> targets = readTargets(config, files);
  if (json) {
    printJson(files, state, enabled, daemon, targets);
  } else {
    printText(files, state, daemon, targets);
  }
  // The status is 0 even when the daemon is not running or the configuration cannot be read; the
  // report itself carries those facts.
  return 0;
}
