// The app identifier of a process: the CFBundleIdentifier in the Info.plist of the ".app" or
// ".appex" folder that directly holds its executable, or, for a program outside such a folder,
// its Linux app id (flatpak, snap, desktop launch: see linux_app_identifiers.h). Each folder's Info.plist is read once and
// the answer kept while processes run from that folder; a file that gave no identifier is read
// again only once it has changed. Used from any queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "libproc.h"
#include "trusted_users.h"

// "" when the process has none (or is gone). Only a process that may be a target has its folder
// looked at: any other user could otherwise make the root daemon read a file of their choosing
// as often as they like (renaming a process costs them nothing).
std::string bundleIdentifierOf(int32_t pid, const TrustedUsers &users);
// The same from what a scan has read of the process already (proc_pididentity).
std::string bundleIdentifierOf(const proc_identity &identity, int32_t pid, const TrustedUsers &users);

// Held over one scan of the whole process list: kept folders that no process ran from during the
// scan are forgotten when it ends.
class FullProcessScan {
 public:
  FullProcessScan();
  ~FullProcessScan();
  FullProcessScan(const FullProcessScan &) = delete;
  FullProcessScan &operator=(const FullProcessScan &) = delete;

 private:
  uint64_t generation_;
};

// Identifiers longer than this are not taken: no real one comes near it.
constexpr size_t kMaxBundleIdentifierLength = 255;

// Tests only: whether the folder's answer is kept; a function told of every Info.plist read (null:
// none); how many folders are kept at most (the program keeps 1024).
bool isFolderKeptForTesting(const std::string &folder);
void setInfoPlistReadObserverForTesting(std::function<void(const std::string &path)> observer);
void setKeptFolderLimitForTesting(size_t limit);
