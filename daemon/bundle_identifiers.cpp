#include "bundle_identifiers.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "file_identity.h"
#include "libproc.h"
#include "linux_app_identifiers.h"
#include "plist_file.h"
#include "target_eligibility.h"

namespace {

// Real Info.plist files are a few kilobytes; anything far larger is not worth parsing.
constexpr size_t kMaxInfoPlistSize = 1024 * 1024;

struct KeptFolder {
  std::string identifier;  // "" when the Info.plist gave none
  FileIdentity unreadable;  // the Info.plist as it was when it gave none
  uint64_t seen = 0;        // the scan generation that last looked at the folder
};

// Kept for the process, not per daemon: what an app folder's Info.plist says is a fact of the
// disk, the same for any daemon that asks.
// Scans run on two queues at once (apply passes and the patrol), process events on a third
// path: one lock around every look at the folders.
std::mutex lock;
std::unordered_map<std::string, KeptFolder> folders;
size_t folderLimit = 1024;
uint64_t generation = 0;
std::function<void(const std::string &)> readObserver;

// The identifier in the folder's Info.plist as it is now; "" when none can be had.
std::string readIdentifier(const std::string &infoPlist) {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (readObserver) readObserver(infoPlist);
  }
  const plist::Dictionary info = plist::readDictionaryFile(infoPlist, kMaxInfoPlistSize);
  const plist::Value *value = plist::find(info, "CFBundleIdentifier");
  const std::string *text = value != nullptr ? value->asString() : nullptr;
  if (text == nullptr || text->size() > kMaxBundleIdentifierLength) return std::string();
  return *text;
}

std::string identifierOfFolder(std::string folder) {
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto kept = folders.find(folder);
    if (kept != folders.end()) {
      kept->second.seen = generation;
      if (!kept->second.identifier.empty()) return kept->second.identifier;
    }
  }
  // A folder without an identifier is looked at again only when its Info.plist changed (the app
  // may still have been installing). The file is not trusted to be small or a file at all.
  const std::string infoPlist = folder + "/Info.plist";
  const FileIdentity identity = fileIdentityOf(infoPlist);
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto kept = folders.find(folder);
    if (kept != folders.end() && kept->second.identifier.empty() && kept->second.unreadable == identity) {
      return std::string();
    }
  }
  std::string identifier = readIdentifier(infoPlist);
  std::lock_guard<std::mutex> guard(lock);
  auto kept = folders.find(folder);
  if (kept == folders.end()) {
    if (folders.size() >= folderLimit) return identifier;
    kept = folders.emplace(std::move(folder), KeptFolder{}).first;
  }
  kept->second.identifier = identifier;
  kept->second.unreadable = identifier.empty() ? identity : FileIdentity{};
  kept->second.seen = generation;
  return identifier;
}

}  // namespace

namespace {

// The folder directly holding the executable, when it is an app's or an extension's; else "".
std::string_view appFolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string_view();
  const std::string_view folder = path.substr(0, slash);
  return folder.ends_with(".app") || folder.ends_with(".appex") ? folder : std::string_view();
}

}  // namespace

std::string bundleIdentifierOf(int32_t pid, const TrustedUsers &users) {
  char path[PROC_PIDPATHINFO_MAXSIZE] = {};
  if (proc_pidpath(pid, path, sizeof path) < 1) return std::string();
  const std::string_view folder = appFolderOf(path);
  if (folder.empty()) return path[0] == '/' ? linuxAppIdentifierOf(pid, users) : std::string();
  if (!mayBeTarget(pid, users)) return std::string();
  return identifierOfFolder(std::string(folder));
}

std::string bundleIdentifierOf(const proc_identity &identity, int32_t pid, const TrustedUsers &users) {
  if (identity.path[0] != '/') return std::string();
  const std::string_view folder = appFolderOf(identity.path);
  if (folder.empty()) return linuxAppIdentifierOf(pid, startTimeOf(identity.start_tvsec, identity.start_tvusec), users);
  if (!mayBeTarget(pid, users)) return std::string();
  return identifierOfFolder(std::string(folder));
}

FullProcessScan::FullProcessScan() {
  std::lock_guard<std::mutex> guard(lock);
  generation_ = ++generation;
}

FullProcessScan::~FullProcessScan() {
  std::lock_guard<std::mutex> guard(lock);
  std::erase_if(folders, [this](const auto &entry) { return entry.second.seen < generation_; });
}

bool isFolderKeptForTesting(const std::string &folder) {
  std::lock_guard<std::mutex> guard(lock);
  return folders.count(folder) != 0;
}

void setInfoPlistReadObserverForTesting(std::function<void(const std::string &path)> observer) {
  std::lock_guard<std::mutex> guard(lock);
  readObserver = std::move(observer);
}

void setKeptFolderLimitForTesting(size_t limit) {
  std::lock_guard<std::mutex> guard(lock);
  folderLimit = limit;
}
