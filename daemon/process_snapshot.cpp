#include "process_snapshot.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "libproc.h"
#include "plist_file.h"

namespace {

constexpr size_t kNameBufferSize = 256;
constexpr size_t kPathBufferSize = 4096;

// App folder -> CFBundleIdentifier, read once per daemon run. Apply passes and the patrol scan
// from two queues at once, hence the lock around every lookup and store.
std::mutex bundleIdCacheLock;
std::unordered_map<std::string, std::string> &bundleIdCache() {
  static std::unordered_map<std::string, std::string> cache;
  return cache;
}

struct ProcessList {
  std::unique_ptr<int32_t[]> pids;
  size_t count = 0;
};

ProcessList readProcessList() {
  ProcessList list;
  const int needed = proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
  if (needed < 1) return list;
  // The answer is taken as a number of entries: generous room for processes started meanwhile.
  const size_t entries = size_t(needed) < size_t(INT_MAX) / sizeof(int32_t) ? size_t(needed) : size_t(INT_MAX) / sizeof(int32_t);
  list.pids.reset(new (std::nothrow) int32_t[entries]);
  if (!list.pids) return list;
  const int filled = proc_listpids(PROC_ALL_PIDS, 0, list.pids.get(), int(entries * sizeof(int32_t)));
  if (filled < int(sizeof(int32_t))) return list;
  list.count = size_t(filled) / sizeof(int32_t);
  return list;
}

bool endsWith(const char *text, size_t length, const char *suffix) {
  const size_t suffixLength = strlen(suffix);
  return length >= suffixLength && memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

// The CFBundleIdentifier of the .app or .appex folder directly holding the process's
// executable; "" when there is none.
std::string bundleIdentifierOf(int32_t pid) {
  char path[kPathBufferSize] = {};
  if (proc_pidpath(pid, path, sizeof path) < 1) return std::string();
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) return std::string();
  const size_t folderLength = size_t(slash - path);
  if (!endsWith(path, folderLength, ".app") && !endsWith(path, folderLength, ".appex")) return std::string();

  std::string folder(path, folderLength);
  {
    std::lock_guard<std::mutex> lock(bundleIdCacheLock);
    auto cached = bundleIdCache().find(folder);
    if (cached != bundleIdCache().end()) return cached->second;
  }
  const plist::Dictionary info = plist::readDictionaryFile(folder + "/Info.plist");
  const plist::Value *identifier = plist::find(info, "CFBundleIdentifier");
  const std::string *text = identifier != nullptr ? identifier->asString() : nullptr;
  // A missing identifier is looked up again next time: the app may still be installing.
  if (text == nullptr || text->empty()) return std::string();
  std::lock_guard<std::mutex> lock(bundleIdCacheLock);
  bundleIdCache().emplace(std::move(folder), *text);
  return *text;
}

}  // namespace

ProcessSnapshot buildProcessSnapshot() {
  ProcessSnapshot snapshot;
  const ProcessList list = readProcessList();
  for (size_t i = 0; i < list.count; ++i) {
    const int32_t pid = list.pids[i];
    if (pid <= 0) continue;
    char name[kNameBufferSize] = {};
    if (proc_name(pid, name, sizeof name) >= 1 && name[0] != '\0') snapshot.try_emplace(name, pid);
    std::string identifier = bundleIdentifierOf(pid);
    if (!identifier.empty()) snapshot.insert_or_assign(std::move(identifier), pid);
  }
  return snapshot;
}

int32_t getPIDForBundleID(const std::string &target) {
  const ProcessList list = readProcessList();
  for (size_t i = 0; i < list.count; ++i) {
    const int32_t pid = list.pids[i];
    if (pid <= 0) continue;
    char name[kNameBufferSize] = {};
    proc_name(pid, name, sizeof name);
    if (target == name) return pid;
    if (bundleIdentifierOf(pid) == target) return pid;
  }
  return 0;
}
