/*
 * Gives the suites a private jailbreak root, access to the daemon's files in it, captured log
 * lines and child processes to act as targets. The root is made on the first jbroot() call and
 * kept for the life of the process; the path helpers and TargetProcess go through that call, so
 * whichever runs first sets up libroot. LogCapture redirects the log to a temporary file and
 * remembers how many lines were already taken.
 */
#include "test_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../shared/child_process.h"
#include "dispatch.h"
#include "../support/preferences_path.h"
#include "libroot_loader.h"
#include "log.h"
#include "plist_file.h"
#include "restart_record.h"
#include "run_folder.h"
#include "status_format.h"

namespace fs = std::filesystem;

namespace daemontest {
namespace {

constexpr const char *kInheritedJbroot = "VANTRELL_TEST_JBROOT";

std::string makeJbroot() {
  // A death test's child runs this program again and ends without its exit handlers: it works in
  // its parent's folder, which the parent removes.
  if (const char *inherited = getenv(kInheritedJbroot); inherited != nullptr && fs::is_directory(inherited)) {
    if (!libroot::useLibraryForTesting((fs::path(inherited) / "usr/lib/libroot.so").c_str())) abort();
    return inherited;
  }
  char pattern[] = "/tmp/vantrelld-test-XXXXXX";
  const char *made = mkdtemp(pattern);
  if (made == nullptr) abort();
  const fs::path root = made;
  fs::create_directories(root / "usr/lib");
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "var/mobile/Library/Preferences");
  fs::copy_file(LIBROOT_SO, root / "usr/lib/libroot.so");
  if (!libroot::useLibraryForTesting((root / "usr/lib/libroot.so").c_str())) abort();
  setenv(kInheritedJbroot, made, 1);
  // Registered only where the folder is made: a child that inherited it has returned above and
  // leaves it in place.
  std::atexit([] { std::error_code ignored; fs::remove_all(jbroot(), ignored); });
  return root.string();
}

}  // namespace

const std::string &jbroot() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string *root = new std::string(makeJbroot());
  return *root;
}

std::string prefPath(const std::string &fileName) {
  // Called for its effect: libroot must be loaded from the private root before getPrefPath
  // resolves a path.
  jbroot();
  return getPrefPath(fileName).value();
}

std::string restartRecordPath() {
  return jbroot() + kPrivateStateFolder + "/" + kRestartRecordFileName;
}

void writeConfiguration(const plist::Dictionary &config) {
  if (!plist::writeFileAtomically(prefPath(vantrell::kConfigFileName), plist::Value(config), 0644)) abort();
}

void removeSharedFiles() {
  std::error_code ignored;
  for (const char *name :
       {vantrell::kConfigFileName, vantrell::kStatusFileName, vantrell::kLogFileName, kRestartRecordFileName}) {
    fs::remove(prefPath(name), ignored);
  }
  fs::remove(restartRecordPath(), ignored);
}

std::optional<plist::Dictionary> statusEntry(const std::string &name) {
  const plist::Dictionary file = plist::readDictionaryFile(prefPath(vantrell::kStatusFileName));
  if (const plist::Dictionary *entry = vantrell::findStatusEntry(file, name)) return *entry;
  return std::nullopt;
}

LogCapture::LogCapture() : file_(tmpfile()) { setLogStreamForTesting(file_); }

LogCapture::~LogCapture() {
  // The log must let go of the stream before it is closed.
  setLogStreamForTesting(nullptr);
  fclose(file_);
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  // Holding the stream's lock keeps other threads from writing to it between ftell and pread, and
  // pread leaves the write position alone. A short read gives no lines rather than ones padded
  // with zero bytes.
  flockfile(file_);
  const long end = ftell(file_);
  std::string text(static_cast<size_t>(end), '\0');
  if (end > 0) {
    if (pread(fileno(file_), text.data(), text.size(), 0) != end) text.clear();
  }
  funlockfile(file_);
  size_t start = 0;
  while (start < text.size()) {
    size_t newline = text.find('\n', start);
    if (newline == std::string::npos) newline = text.size();
    std::string line = text.substr(start, newline - start);
    // "[MM-dd HH:mm:ss] " is 17 bytes.
    result.push_back(line.size() >= 17 ? line.substr(17) : line);
    start = newline + 1;
  }
  return result;
}

std::vector<std::string> LogCapture::takeLines() {
  std::vector<std::string> all = lines();
  // taken_ counts lines, not bytes: with 3 taken and 5 present, the last 2 are returned. The min
  // keeps the start within range when there are fewer lines than before, as after a failed read.
  std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(taken_, all.size())), all.end());
  taken_ = all.size();
  return fresh;
}

bool LogCapture::contains(const std::string &line) const {
  for (const std::string &each : lines()) {
    if (each == line) return true;
  }
  return false;
}

TargetProcess::TargetProcess(const std::string &name) {
  const fs::path program = fs::path(jbroot()) / "usr/bin" / name;
  if (!fs::exists(program)) fs::copy_file("/bin/sleep", program);
  pid_ = fork();
  if (pid_ == 0) {
    execl(program.c_str(), name.c_str(), "1000", static_cast<char *>(nullptr));
    // _exit skips the exit handlers copied by fork, one of which would delete the parent's folder.
    _exit(127);
  }
  // The process list must show the new name, not the forking test's, before a scan looks.
  waitForExecutedName(pid_, program);
}

TargetProcess::~TargetProcess() { kill(); }

void TargetProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Reaps the child, so no zombie stays listed under its pid.
  waitpid(pid_, nullptr, 0);
  // Makes a second call, such as the destructor's after an explicit kill, return at once instead
  // of signalling a pid that may have been reused.
  pid_ = 0;
}

std::string uniqueName(char tag) { return std::string("vt") + tag + std::to_string(getpid()); }

void serveMainQueue() {
  static std::once_flag started;
  std::call_once(started, [] { std::thread([] { dispatch::RunLoop::run(); }).detach(); });
}

}  // namespace daemontest
