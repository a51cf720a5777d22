// The installed daemon for benchmarks that measure the programs as a user runs them: the tree is
// copied to a scratch folder (nothing in the original changes), with no configuration, status file
// or log, and the daemon started from the copy is stopped cleanly at the end, so that it hands back
// what it set. Run as root.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "plist_value.h"

class InstalledDaemon {
 public:
  explicit InstalledDaemon(const std::string &installedTree);
  ~InstalledDaemon();
  InstalledDaemon(const InstalledDaemon &) = delete;
  InstalledDaemon &operator=(const InstalledDaemon &) = delete;

  const std::string &root() const { return root_; }
  pid_t pid() const { return daemon_; }

  std::string configurationPath() const;
  void writeConfiguration(const plist::Dictionary &config) const;
  // usr/bin/vantrelld with no options, no environment and its standard streams on /dev/null, as a
  // service manager starts it.
  void start();
  // What the pane posts after a change.
  void postApply() const;
  std::string log() const;

 private:
  std::string preferences() const;

  std::string root_;
  pid_t daemon_ = 0;
};

std::string readText(const std::string &path);
// Polls every 2 ms.
bool waitFor(const std::function<bool()> &condition, double seconds = 30);
// utime + stime in clock ticks (fields 14 and 15 of /proc/PID/stat, after the name's ')').
long long cpuTicksOf(pid_t pid);
// Points standard output at /dev/null; for a child before it executes a program.
void dropOutput();
// The value below which `share` (0..1) of `values` lie.
double percentile(std::vector<double> values, double share);
double milliseconds(std::chrono::steady_clock::duration duration);
