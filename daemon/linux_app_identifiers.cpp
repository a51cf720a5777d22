#include "linux_app_identifiers.h"

#include <mutex>
#include <unordered_map>

#include "linux_app_id.h"
#include "target_eligibility.h"

namespace {

// A full machine has a few thousand processes; past this the memory is simply started afresh.
constexpr size_t kMaxRemembered = 8192;

struct Remembered {
  uint64_t startTime = 0;
  // Another user's process is remembered as having none, while that user is not trusted.
  bool untrusted = false;
  uid_t askedAs = 0;  // the trusted folder owner when it was looked at
  std::string identifier;
};

std::mutex rememberedLock;
std::unordered_map<int32_t, Remembered> remembered;

}  // namespace

std::string linuxAppIdentifierOf(int32_t pid, const TrustedUsers &users) {
  // The start time tells this process from a later one under its pid.
  uint64_t tvsec = 0;
  uint64_t tvusec = 0;
  if (proc_pidstarttime(pid, &tvsec, &tvusec) != 0) return std::string();
  return linuxAppIdentifierOf(pid, startTimeOf(tvsec, tvusec), users);
}

std::string linuxAppIdentifierOf(int32_t pid, uint64_t started, const TrustedUsers &users) {
  {
    std::lock_guard<std::mutex> guard(rememberedLock);
    const auto found = remembered.find(pid);
    if (found != remembered.end() && found->second.startTime == started &&
        !(found->second.untrusted && found->second.askedAs != users.folderOwner)) {
      return found->second.identifier;
    }
  }
  // Asked first: another user's process must not make the root daemon read its files.
  const std::optional<proc_bsdinfo> info = liveProcessInfo(pid);
  if (!info) return std::string();
  const bool untrusted = !isRunByTrustedUsers(*info, users);
  std::string identifier = untrusted ? std::string() : linuxAppIdOf(pid);
  std::lock_guard<std::mutex> guard(rememberedLock);
  if (remembered.size() >= kMaxRemembered) remembered.clear();
  remembered[pid] = Remembered{startTimeOf(*info), untrusted, users.folderOwner, identifier};
  return identifier;
}
