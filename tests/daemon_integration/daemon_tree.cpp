/*
 * Builds a throwaway root under /tmp, runs the daemon and idle processes from it, and reads back
 * what became of them. Tests start targets, write a configuration, start the daemon and then poll
 * its log, its status file and /proc; every read opens its file afresh, so these calls suit
 * polling. Targets and the daemon go through the same fork and exec, but targets are remembered in
 * a list and the daemon in one field that the next start overwrites.
 */
#include "daemon_tree.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <fstream>
#include <sstream>

#include "configuration.h"
#include "plist_file.h"
#include "status_format.h"

namespace fs = std::filesystem;

// Copies up to the end of the file without asking for its size, since files in /proc report a size
// of 0.
std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

DaemonTree::DaemonTree() {
  char pattern[] = "/tmp/vantrelld-tree-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  root_ = pattern;
  fs::copy(VANTRELL_TEST_TREE, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::create_directories(root_ + "/var/mobile/Library/Preferences");
  fs::create_directories(root_ + "/targets");
}

DaemonTree::~DaemonTree() {
  // Processes are killed and reaped before the tree goes, so the daemon cannot write into folders
  // that are being deleted.
  for (pid_t pid : started_) kill(pid);
  if (daemon_ > 0) kill(daemon_);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string DaemonTree::prefPath(const std::string &fileName) const {
  return root_ + "/var/mobile/Library/Preferences/" + fileName;
}

void DaemonTree::writeConfiguration(const plist::Dictionary &config) const {
  if (!plist::writeFileAtomically(prefPath(vantrell::kConfigFileName), plist::Value(config), 0644)) abort();
}

plist::Dictionary DaemonTree::readConfiguration() const {
  return plist::readDictionaryFile(prefPath(vantrell::kConfigFileName));
}

std::optional<plist::Dictionary> DaemonTree::statusEntry(const std::string &name) const {
  const plist::Dictionary file = plist::readDictionaryFile(prefPath(vantrell::kStatusFileName));
  if (const plist::Dictionary *entry = vantrell::findStatusEntry(file, name)) return *entry;
  return std::nullopt;
}

std::string DaemonTree::log() const { return readText(prefPath(vantrell::kLogFileName)); }

std::vector<std::string> DaemonTree::logLines() const {
  std::vector<std::string> lines;
  std::istringstream text(log());
  // The timestamp takes 17 characters: 14 for the date and time, two brackets and a space. Shorter
  // lines stay whole.
  for (std::string line; std::getline(text, line);) lines.push_back(line.size() >= 17 ? line.substr(17) : line);
  return lines;
}

bool DaemonTree::logHas(const std::string &line) const {
  for (const std::string &each : logLines()) {
    if (each == line) return true;
  }
  return false;
}

pid_t DaemonTree::spawn(const std::string &program, const std::vector<std::string> &args, bool keep) {
  std::vector<char *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  char *const environment[] = {nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execve(program.c_str(), argv.data(), environment);
    _exit(127);
  }
  if (keep) started_.push_back(pid);
  return pid;
}

pid_t DaemonTree::startTarget(const std::string &name) {
  const std::string program = root_ + "/targets/" + name;
  // copy_file throws when the destination exists, so a second process of the same name reuses the
  // first copy.
  if (!fs::exists(program)) fs::copy_file("/bin/sleep", program);
  return spawn(program, {name, "1000"}, true);
}

pid_t DaemonTree::startApp(const std::string &name, const std::string &bundleId) {
  const std::string bundle = root_ + "/Applications/" + name + ".app";
  fs::create_directories(bundle);
  if (!fs::exists(bundle + "/" + name)) fs::copy_file("/bin/sleep", bundle + "/" + name);
  plist::writeFileAtomically(bundle + "/Info.plist",
                             plist::Value(plist::Dictionary{{"CFBundleIdentifier", bundleId},
                                                            {"CFBundleName", name},
                                                            {"CFBundleExecutable", name}}),
                             0644);
  return spawn(bundle + "/" + name, {name, "1000"}, true);
}

void DaemonTree::kill(pid_t pid) {
  // For kill(2), 0 means the caller's process group and -1 every process it may signal. A failed
  // fork leaves -1 in the list, and it must stop here.
  if (pid <= 0) return;
  if (::kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
}

pid_t DaemonTree::startDaemon() {
  // Not kept in the list, as daemon_ holds the pid. A second start replaces it, so the earlier
  // daemon has to be killed first.
  daemon_ = spawn(root_ + "/usr/bin/vantrelld", {"vantrelld"}, false);
  return daemon_;
}

void DaemonTree::postApply(int posters, uid_t poster) const {
  std::vector<pid_t> started;
  for (int i = 0; i < posters; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Groups go first and the user last: after setuid the process has lost the right to change
      // its groups.
      if (poster != 0 && (setgroups(0, nullptr) != 0 || setgid(poster) != 0 || setuid(poster) != 0)) _exit(126);
      char *const environment[] = {nullptr};
      const std::string program = root_ + "/usr/bin/notifyutil";
      execle(program.c_str(), "notifyutil", "-p", vantrell::kApplyNotification, static_cast<char *>(nullptr),
             environment);
      _exit(127);
    }
    if (pid > 0) started.push_back(pid);
  }
  for (const pid_t pid : started) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

int niceOf(pid_t pid) {
  // Field 19 of /proc/PID/stat, counted after the name in parentheses.
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  // The name may itself contain parentheses, so the last one ends it. In "12 (a) b) S 1", close +
  // 2 lands on the S, which is field 3, where the index starts. 1000 is outside the nice range of
  // -20 to 19 and means no value was found.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 1000;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 19 && fields >> field; ++index) {
    if (index == 19) return std::stoi(field);
  }
  return 1000;
}

int oomScoreAdjOf(pid_t pid) {
  const std::string text = readText("/proc/" + std::to_string(pid) + "/oom_score_adj");
  // 100000 is outside the kernel's range of -1000 to 1000, so it cannot pass for a real value.
  return text.empty() ? 100000 : std::stoi(text);
}
