/*
 * Puts one target's settings into words without touching any process. describeTargetPlan collects
 * labelled lines, most of them from a small helper per setting that follows the daemon's rule for
 * it. whyUnusable explains why an entry is passed over, and printableName makes a name fit for one
 * line of output.
 */
#include "target_plan.h"

#include <cstdio>
#include <optional>

#include "config_values.h"
#include "jetsam_band.h"

using vantrell::AppConfig;
using vantrell::TargetSettings;

namespace {

// The Linux mapping puts bands above the foreground band 100 at oom_score_adj below 0.
constexpr int32_t kForegroundBand = 100;

// Zero and negative values both mean no limit.
std::string limit(int32_t mb) { return mb >= 1 ? std::to_string(mb) + " MB (fatal)" : "none"; }

std::string bandPlan(const TargetSettings &settings) {
  const int32_t band = settings.jetsamPriority.value();
  // -1 and 0 are instructions rather than bands, so they are answered before the validity check.
  if (band == -1) return "-1: left alone";
  if (band == 0) return "0: handed back to the system";
  std::string plan = "band " + std::to_string(band);
  int32_t sent = band;
  if (!memorystatus_linux::isValidBand(band)) {
    // The daemon's retry for kernels whose bands end at 21.
    if (band < 1 || band == 999) return plan + ": refused by the kernel";
    // Integer division drops the remainder: if 215 is not a valid band, 21 is tried.
    sent = band / 10;
    plan += ": beyond the kernel's bands, retried as " + std::to_string(sent);
    if (!memorystatus_linux::isValidBand(sent)) return plan + ", refused again";
  }
  // Judged by the band finally sent, not the configured one, since a retry can bring it down to
  // 100 or below.
  if (sent > kForegroundBand) plan += " (needs CAP_SYS_RESOURCE)";
  return plan;
}

std::string nicePlan(const TargetSettings &settings) {
  const int32_t given = settings.niceValue.value();
  const int32_t nice = settings.niceTarget();
  std::string plan = std::to_string(nice);
  if (nice != given) plan += " (" + std::to_string(given) + " held at the bound)";
  if (nice < 0) plan += " (needs CAP_SYS_NICE)";
  return plan;
}

std::string checkPlan(const TargetSettings &settings) {
  const int32_t interval = settings.checkInterval.value();
  return interval >= 1 ? "its own timer, every " + std::to_string(interval) + " s" : "the 1800 s patrol";
}

std::string managedPlan(const TargetSettings &settings) {
  // Three outcomes: absent is not the same as false, which actively gives the process back.
  const std::optional<bool> strip = settings.stripsManagement();
  if (!strip) return "absent: managed state left alone";
  return *strip ? "true: stripped and locked (outside changes put back)"
                            : "false: given back to system management";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> describeTargetPlan(const AppConfig &config) {
  const TargetSettings &settings = config.settings();
  std::vector<std::pair<std::string, std::string>> lines = {
      {"memory limits", "active " + limit(settings.memLimitActive.value()) + ", inactive " +
                            limit(settings.memLimitInactive.value())},
      {"nice", nicePlan(settings)},
      {"jetsam", bandPlan(settings)},
      {"checked by", checkPlan(settings)},
      {"StripManaged", managedPlan(settings)},
  };
  if (settings.remark.given()) lines.emplace_back("remark", settings.remark.text);
  return lines;
}

std::optional<std::string> whyUnusable(const std::string &name, const plist::Value &entry) {
  // The first reason found is the only one given; the name is judged before the settings.
  if (name.empty()) return "its name is empty";
  if (!vantrell::isUsableTargetName(name)) return "its name holds a control character";
  if (entry.asDictionary() == nullptr) return "its settings are not a dictionary";
  return std::nullopt;
}

std::string printableName(const std::string &name) {
  std::string shown;
  for (const char c : name) {
    // Where plain char is signed, a UTF-8 byte such as 0xe7 would be -25 and pass for a control
    // character. Unsigned, it is 231 and is kept, while a tab becomes \x09.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}
