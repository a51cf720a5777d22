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
  std::string identifier;
};

std::mutex rememberedLock;
std::unordered_map<int32_t, Remembered> remembered;

uint64_t startTimeOf(const proc_bsdinfo &info) { return info.pbi_start_tvsec * 1000000 + info.pbi_start_tvusec; }

}  // namespace

std::string linuxAppIdentifierOf(int32_t pid, const TrustedUsers &users) {
  const std::optional<proc_bsdinfo> info = liveProcessInfo(pid);
  if (!info || !isRunByTrustedUsers(*info, users)) return std::string();
  const uint64_t startTime = startTimeOf(*info);
  {
    std::lock_guard<std::mutex> guard(rememberedLock);
    const auto found = remembered.find(pid);
    if (found != remembered.end() && found->second.startTime == startTime) return found->second.identifier;
  }
  std::string identifier = linuxAppIdOf(pid);
  std::lock_guard<std::mutex> guard(rememberedLock);
  if (remembered.size() >= kMaxRemembered) remembered.clear();
  remembered[pid] = Remembered{startTime, identifier};
  return identifier;
}
