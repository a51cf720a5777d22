// The booted systemd container of tests/support/systemd-container, and the installed daemon in a
// tree of its own inside it: commands run inside with nsenter; files inside are reached from here
// through the container's root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "plist_value.h"

// What a command run inside printed on its standard output.
std::string inContainer(const std::string &command);
// The path of a container path as seen from here.
std::string hostPathOf(const std::string &containerPath);
// `systemctl show UNIT -p NAME` reduced to the value.
std::string unitProperty(const std::string &unit, const std::string &name);
// The systemd cgroup /proc/PID/cgroup names for a process inside ("" when it is gone).
std::string systemdCgroupOf(pid_t pid);
bool runsInContainer(pid_t pid);

// A copy of the installed tree inside the container, its daemon, and the units the test started
// there; all stopped when it goes, the copy removed.
class ContainerDaemon {
 public:
  ContainerDaemon();
  ~ContainerDaemon();
  ContainerDaemon(const ContainerDaemon &) = delete;
  ContainerDaemon &operator=(const ContainerDaemon &) = delete;

  // A name of this test's own for a program, a unit or a target.
  std::string name(const std::string &what) const;
  // A copy of sleep named `program`; its path inside.
  std::string program(const std::string &program);
  // `systemd-run --unit=UNIT [options] command`; the unit is stopped when the test ends.
  void startUnit(const std::string &unit, const std::string &options, const std::string &command);
  // The pid of the one process inside named `program`; killed when the test ends.
  pid_t pidOf(const std::string &program);

  void writeConfiguration(const plist::Dictionary &config) const;
  void startDaemon();
  // SIGKILL: the daemon ends without handing anything back.
  void killDaemon();
  // SIGHUP: the daemon applies the configuration again.
  void reapply() const;
  std::vector<std::string> logLines() const;
  bool logHas(const std::string &line) const;
  int countLinesStartingWith(const std::string &prefix) const;

 private:
  std::string root_;  // inside the container
  std::string tag_;
  pid_t daemon_ = 0;
  std::vector<std::string> units_;
  std::vector<pid_t> targets_;
};

bool waitFor(const std::function<bool()> &condition, double seconds = 10);
