/*
 * Runs a daemon from a private copy of an installed tree and supplies the polling, CPU-time and
 * statistics helpers used around it. The constructor makes the copy, start launches the daemon in
 * it, and postApply announces a configuration written beforehand. The log is read back from the
 * same copy, which the destructor deletes once the daemon has exited.
 */
#include "installed_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "configuration.h"
#include "plist_file.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

InstalledDaemon::InstalledDaemon(const std::string &installedTree) {
  char pattern[] = "/tmp/vantrell-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  root_ = pattern;
  fs::copy(installedTree, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const char *file : {vantrell::kConfigFileName, vantrell::kStatusFileName, vantrell::kLogFileName}) {
    fs::remove(preferences() + file);
  }
}

InstalledDaemon::~InstalledDaemon() {
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string InstalledDaemon::preferences() const { return root_ + "/var/mobile/Library/Preferences/"; }

std::string InstalledDaemon::configurationPath() const { return preferences() + vantrell::kConfigFileName; }

void InstalledDaemon::writeConfiguration(const plist::Dictionary &config) const {
  // Aborts on a failed write, as the benchmark would otherwise go on to measure the previous
  // settings.
  if (!plist::writeFileAtomically(configurationPath(), config, 0644)) abort();
}

void InstalledDaemon::start() {
  daemon_ = fork();
  if (daemon_ == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
    const std::string program = root_ + "/usr/bin/vantrelld";
    char *noEnvironment[] = {nullptr};
    execle(program.c_str(), "vantrelld", static_cast<char *>(nullptr), noEnvironment);
    _exit(127);
  }
}

void InstalledDaemon::postApply() const {
  const std::string program = root_ + "/usr/bin/notifyutil";
  const pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), "notifyutil", "-p", vantrell::kApplyNotification, static_cast<char *>(nullptr));
    _exit(127);
  }
  // Reaps notifyutil, so the program has finished when this returns.
  waitpid(pid, nullptr, 0);
}

std::string InstalledDaemon::log() const { return readText(preferences() + vantrell::kLogFileName); }

// A file that cannot be opened gives an empty string, so log can be polled before the daemon has
// created it.
std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The condition is tested before the deadline, so it runs at least once even with zero seconds.
bool waitFor(const std::function<bool()> &condition, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

long long cpuTicksOf(pid_t pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  // The name may itself hold spaces and parentheses, so the last ')' ends it. Skipping ") " leaves
  // the state first, which is field 3, hence the loop's starting number.
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(stat.substr(nameEnd + 2));
  std::string field;
  long long utime = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14) utime = atoll(field.c_str());
    if (number == 15) return utime + atoll(field.c_str());
  }
  return 0;
}

void dropOutput() {
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

double milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}
