#include "target_eligibility.h"

#include <optional>

#include "libproc.h"

namespace {

// The process's record while it runs; none once it is a zombie or has begun to exit.
std::optional<proc_bsdinfo> liveProcessInfo(int32_t pid) {
  proc_bsdinfo info{};
  if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) != PROC_PIDTBSDINFO_SIZE) return std::nullopt;
  if (info.pbi_status == SZOMB || (info.pbi_flags & PROC_FLAG_INEXIT) != 0) return std::nullopt;
  return info;
}

}  // namespace

bool isRunning(int32_t pid) { return liveProcessInfo(pid).has_value(); }

bool mayBeTarget(int32_t pid, const TrustedUsers &users) {
  const std::optional<proc_bsdinfo> info = liveProcessInfo(pid);
  return info && users.trusts(info->pbi_uid) && users.trusts(info->pbi_ruid);
}
