// One vantrelld started by hand in a DaemonTree, with chosen arguments and its standard streams
// where a test needs them; killed when it goes if it still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "daemon_tree.h"

class DaemonRun {
 public:
  enum class Streams {
    files,       // standard output and standard error each into a file of their own
    closed,      // descriptors 0, 1 and 2 closed
    brokenPipe,  // standard output and standard error a pipe nobody reads any more
  };

  // `cgroupProcs`: a cgroup.procs file the process joins before it runs the daemon.
  DaemonRun(const DaemonTree &tree, const std::vector<std::string> &args = {}, Streams streams = Streams::files,
            const std::string &cgroupProcs = "");
  ~DaemonRun();
  DaemonRun(const DaemonRun &) = delete;
  DaemonRun &operator=(const DaemonRun &) = delete;

  pid_t pid() const { return pid_; }
  std::string standardOutput() const;
  std::string standardError() const;
  // Lines of standard error without their timestamps.
  std::vector<std::string> errorLines() const;
  bool errorHas(const std::string &line) const;

  void signal(int signo) const;
  // The wait status once it has exited within `limit`.
  std::optional<int> waitForExit(std::chrono::seconds limit = std::chrono::seconds(20));
  bool running();

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
  int status_ = 0;
  std::string outPath_;
  std::string errPath_;
};

// Lines of a log text without their "[MM-dd HH:mm:ss] " timestamps.
std::vector<std::string> linesWithoutTimestamps(const std::string &text);
// How many lines of `lines` are exactly `line`.
size_t countOf(const std::vector<std::string> &lines, const std::string &line);
