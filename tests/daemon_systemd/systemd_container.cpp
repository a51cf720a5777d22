/*
 * Runs shell commands in an already booted container by entering the namespaces of its leader
 * process, and manages one daemon instance there per object. Process ids therefore hold inside the
 * container, while files are read and written directly through the leader's root under /proc.
 * Commands report back by what they print, so helpers parse text and poll with waitFor. A test
 * starts its units, writes the configuration, then starts the daemon; the destructor undoes this
 * in an order that lets the daemon finish first.
 */
#include "systemd_container.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "configuration.h"
#include "plist_file.h"

namespace {

// A file that can't be opened reads as empty, so a log not yet written simply has no lines.
std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Read once per test process; without a leader no command could reach the container, so the run
// aborts.
std::string leader() {
  static const std::string pid = [] {
    std::string text = readText(VANTRELL_SYSTEMD_STATE "/leader");
    if (text.empty()) abort();
    return text.substr(0, text.find('\n'));
  }();
  return pid;
}

// Inside single quotes only the quote itself is special: it closes the string, adds an escaped
// quote and reopens, so a'b becomes 'a'\''b'.
std::string quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// Errors and the exit status are dropped: a failed command looks like one that printed nothing.
std::string inContainer(const std::string &command) {
  const std::string line = "nsenter -t " + leader() + " -a sh -c " + quoted(command) + " 2>/dev/null";
  FILE *pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) abort();
  std::string out;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
  pclose(pipe);
  return out;
}

std::string hostPathOf(const std::string &containerPath) { return "/proc/" + leader() + "/root" + containerPath; }

std::string unitProperty(const std::string &unit, const std::string &name) {
  return trimmed(inContainer("systemctl show " + quoted(unit) + " --value -p " + name));
}

std::string systemdCgroupOf(pid_t pid) {
  std::istringstream lines(inContainer("cat /proc/" + std::to_string(pid) + "/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    // The unified hierarchy's line is "0::/system.slice/a.service"; dropping three characters
    // leaves the path.
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return "";
}

// Signal 0 only tests for existence; the echo turns the exit status into output.
bool runsInContainer(pid_t pid) { return trimmed(inContainer("kill -0 " + std::to_string(pid) + " && echo yes")) == "yes"; }

ContainerDaemon::ContainerDaemon() {
  static int made = 0;
  // Process id plus counter, such as t4321x2, keeps names apart between objects and between test
  // processes running at once.
  tag_ = "t" + std::to_string(getpid()) + "x" + std::to_string(++made);
  root_ = "/root/" + tag_;
  inContainer("cp -a /opt/vantrell-stage " + root_ + " && mkdir -p " + root_ + "/var/mobile/Library/Preferences");
}

// Waits for the daemon to exit before stopping units, since it may still be handing them back.
ContainerDaemon::~ContainerDaemon() {
  // A clean stop hands back what the daemon holds.
  if (daemon_ > 0) inContainer("kill -TERM " + std::to_string(daemon_) + "; while kill -0 " + std::to_string(daemon_) + "; do sleep 0.05; done");
  for (const std::string &unit : units_) inContainer("systemctl stop " + quoted(unit) + "; systemctl reset-failed " + quoted(unit));
  // A target's scope of ours ends with it.
  for (pid_t pid : targets_) inContainer("kill -KILL " + std::to_string(pid));
  // The wildcard catches copies made by program() only if their names came from name().
  inContainer("rm -rf " + root_ + " /usr/local/bin/" + tag_ + "*");
}

std::string ContainerDaemon::name(const std::string &what) const { return tag_ + what; }

std::string ContainerDaemon::program(const std::string &program) {
  const std::string path = "/usr/local/bin/" + program;
  inContainer("cp /usr/bin/sleep " + path);
  return path;
}

// Options and command stay unquoted so the inner shell splits them into words.
void ContainerDaemon::startUnit(const std::string &unit, const std::string &options, const std::string &command) {
  units_.push_back(unit);
  inContainer("systemd-run --unit=" + quoted(unit) + " " + options + " " + command);
}

pid_t ContainerDaemon::pidOf(const std::string &program) {
  pid_t pid = 0;
  waitFor([&] {
    // The kernel keeps 15 characters of a process name, so a longer one must be cut to match
    // exactly.
    pid = atoi(inContainer("pgrep -x " + quoted(program.substr(0, 15))).c_str());
    return pid > 0;
  });
  targets_.push_back(pid);
  return pid;
}

void ContainerDaemon::writeConfiguration(const plist::Dictionary &config) const {
  const std::string path = hostPathOf(root_ + "/var/mobile/Library/Preferences/" + vantrell::kConfigFileName);
  if (!plist::writeFileAtomically(path, plist::Value(config), 0644)) abort();
}

void ContainerDaemon::startDaemon() {
  // Output must be redirected, or the daemon would hold the pipe open and inContainer would never
  // reach its end.
  daemon_ = atoi(inContainer("setsid " + root_ + "/usr/bin/vantrelld </dev/null >/dev/null 2>&1 & echo $!").c_str());
  if (daemon_ <= 0) abort();
}

void ContainerDaemon::killDaemon() {
  const std::string pid = std::to_string(daemon_);
  inContainer("kill -KILL " + pid + "; while kill -0 " + pid + "; do sleep 0.05; done");
  // Zero tells the destructor there is no daemon left to stop.
  daemon_ = 0;
}

void ContainerDaemon::reapply() const { inContainer("kill -HUP " + std::to_string(daemon_)); }

std::vector<std::string> ContainerDaemon::logLines() const {
  std::vector<std::string> lines;
  std::istringstream text(readText(hostPathOf(root_ + "/var/mobile/Library/Preferences/" + vantrell::kLogFileName)));
  // Without their timestamps.
  for (std::string line; std::getline(text, line);) lines.push_back(line.size() >= 17 ? line.substr(17) : line);
  return lines;
}

bool ContainerDaemon::logHas(const std::string &line) const {
  for (const std::string &each : logLines()) {
    if (each == line) return true;
  }
  return false;
}

int ContainerDaemon::countLinesStartingWith(const std::string &prefix) const {
  int count = 0;
  for (const std::string &each : logLines()) count += each.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// The condition is tested before the deadline, so it runs at least once and again after the last
// sleep.
bool waitFor(const std::function<bool()> &condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
