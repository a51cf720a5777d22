// A private copy of the installed jailbreak root with the daemon and idle target processes
// running in it; everything it started is killed when it goes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plist_value.h"
#include "wait_for.h"

class DaemonTree {
 public:
  DaemonTree();
  ~DaemonTree();
  DaemonTree(const DaemonTree &) = delete;
  DaemonTree &operator=(const DaemonTree &) = delete;

  const std::string &root() const { return root_; }
  std::string prefPath(const std::string &fileName) const;

  void writeConfiguration(const plist::Dictionary &config) const;
  plist::Dictionary readConfiguration() const;
  std::optional<plist::Dictionary> statusEntry(const std::string &name) const;
  std::string log() const;
  bool logHas(const std::string &line) const;
  // Lines without their timestamps.
  std::vector<std::string> logLines() const;

  // An idle process named `name`, from a copy of sleep in the tree.
  pid_t startTarget(const std::string &name);
  // An idle process inside <root>/Applications/<name>.app whose Info.plist names `bundleId`.
  pid_t startApp(const std::string &name, const std::string &bundleId);
  void kill(pid_t pid);

  // usr/bin/vantrelld with no options and no environment.
  pid_t startDaemon();
  pid_t daemonPid() const { return daemon_; }
  // usr/bin/notifyutil -p com.qel.vantrell/ApplyLimits, from `posters` programs started at once,
  // run as user `poster`
  void postApply(int posters = 1, uid_t poster = 0) const;

 private:
  pid_t spawn(const std::string &program, const std::vector<std::string> &args, bool keep);

  std::string root_;
  pid_t daemon_ = 0;
  std::vector<pid_t> started_;
};

using test_support::waitFor;
// The whole file, "" when it cannot be read.
std::string readText(const std::string &path);
int niceOf(pid_t pid);
int oomScoreAdjOf(pid_t pid);
