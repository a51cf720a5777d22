/*
 * Runs the tree's own vantrelld as a child process and lets a test read its output, signal it and
 * wait for its end. The constructor prepares arguments and descriptors, then forks, and the child
 * only rearranges its streams and calls exec. Output goes to files under the tree's root, which
 * are read afresh on each request. The exit status is collected once, by running(), which
 * waitForExit polls; the destructor kills and reaps a child not yet collected.
 */
#include "daemon_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

DaemonRun::DaemonRun(const DaemonTree &tree, const std::vector<std::string> &args, Streams streams,
                     const std::string &cgroupProcs)
    : outPath_(tree.root() + "/daemon-run-" + std::to_string(getpid()) + ".out"),
      errPath_(tree.root() + "/daemon-run-" + std::to_string(getpid()) + ".err") {
  std::vector<std::string> words = {"vantrelld"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers lead into words, so words must be complete before this loop and stay unchanged
  // until exec.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string program = tree.root() + "/usr/bin/vantrelld";
  // Opened before the fork: the child of a threaded test only calls what is safe after fork.
  const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int broken[2] = {-1, -1};
  if (out < 0 || err < 0 || pipe2(broken, O_CLOEXEC) != 0) abort();
  close(broken[0]);  // nobody will ever read it
  const int cgroup = cgroupProcs.empty() ? -1 : open(cgroupProcs.c_str(), O_WRONLY | O_CLOEXEC);
  if (!cgroupProcs.empty() && cgroup < 0) abort();
  pid_ = fork();
  if (pid_ == 0) {
    // "0" names the writer itself.
    if (cgroup >= 0 && write(cgroup, "0", 1) != 1) _exit(126);
    // An empty environment keeps the test runner's variables from influencing the daemon.
    char *const environment[] = {nullptr};
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    switch (streams) {
      case Streams::files:
        // dup2 clears close-on-exec on the copy, so 0 to 2 survive exec while the originals close.
        dup2(devnull, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        break;
      case Streams::closed:
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        break;
      case Streams::brokenPipe:
        dup2(devnull, STDIN_FILENO);
        dup2(broken[1], STDOUT_FILENO);
        dup2(broken[1], STDERR_FILENO);
        break;
    }
    // The test runner may ignore SIGPIPE; the daemon must not rely on inheriting that.
    ::signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), environment);
    _exit(127);
  }
  close(out);
  close(err);
  close(broken[1]);
  if (cgroup >= 0) close(cgroup);
}

DaemonRun::~DaemonRun() {
  // After reaping, the pid may belong to another process and must not be killed.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string DaemonRun::standardOutput() const { return readText(outPath_); }
std::string DaemonRun::standardError() const { return readText(errPath_); }
std::vector<std::string> DaemonRun::errorLines() const { return linesWithoutTimestamps(standardError()); }
bool DaemonRun::errorHas(const std::string &line) const { return countOf(errorLines(), line) > 0; }

void DaemonRun::signal(int signo) const { ::kill(pid_, signo); }

std::optional<int> DaemonRun::waitForExit(std::chrono::seconds limit) {
  if (!waitFor([&] { return !running(); }, limit)) return std::nullopt;
  return status_;
}

bool DaemonRun::running() {
  // WNOHANG returns 0 while the child runs. Once reaped it is not asked again, so status_ keeps
  // its value.
  if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
  return !reaped_;
}

std::vector<std::string> linesWithoutTimestamps(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // A line of at least 17 bytes opening with '[' loses its first 17, so one of 20 keeps 3; others
  // stay whole.
  for (std::string line; std::getline(stream, line);) lines.push_back(line.size() >= 17 && line[0] == '[' ? line.substr(17) : line);
  return lines;
}

size_t countOf(const std::vector<std::string> &lines, const std::string &line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}
