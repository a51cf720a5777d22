// What the daemon's in-process suites share: a jailbreak root of their own in a temporary
// folder, captured log lines, the configuration and status files, and real idle child processes
// to stand as targets.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configuration.h"
#include "wait_for.h"

namespace daemontest {

// The temporary jailbreak root of this test process (libroot loaded from inside it on first use).
const std::string &jbroot();
std::string prefPath(const std::string &fileName);
// The daemon's restart record, in its private folder.
std::string restartRecordPath();

void writeConfiguration(const plist::Dictionary &config);
// The configuration, status file, log and restart record.
void removeSharedFiles();
// The status file's entry for `name`, or null.
std::optional<plist::Dictionary> statusEntry(const std::string &name);

// Log lines written while it lives, without their timestamps and newlines.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::vector<std::string> lines() const;
  // Lines written since the last call of takeLines.
  std::vector<std::string> takeLines();
  bool contains(const std::string &line) const;

 private:
  FILE *file_;
  size_t taken_ = 0;
};

// An idle process whose name is `name` (a copy of sleep under that name), killed on destruction.
class TargetProcess {
 public:
  explicit TargetProcess(const std::string &name);
  ~TargetProcess();
  TargetProcess(const TargetProcess &) = delete;
  TargetProcess &operator=(const TargetProcess &) = delete;

  pid_t pid() const { return pid_; }
  void kill();

 private:
  pid_t pid_ = 0;
};

// A name unique to this test process, short enough for the kernel's 15-byte process names.
std::string uniqueName(char tag);

// From the first call on, a thread of its own serves the main queue, as the daemon's main thread
// does.
void serveMainQueue();

using test_support::waitFor;

}  // namespace daemontest
