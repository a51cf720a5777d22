// The configuration file both deliverables share: names, keys, the default preset and the
// readings of its values. Readers never fail: whatever is missing or of the wrong kind reads as
// absent, and an unusable target entry is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_config.h"
#include "plist_value.h"

namespace vantrell {

inline constexpr const char *kConfigFileName = "com.qel.vantrell.plist";
inline constexpr const char *kStatusFileName = "com.qel.vantrell.status.plist";
inline constexpr const char *kLogFileName = "Vantrell.log";
inline constexpr const char *kPreferencesFolder = "/var/mobile/Library/Preferences";
inline constexpr const char *kApplyNotification = "com.qel.vantrell/ApplyLimits";
// Posted by the daemon when an apply pass is over and its files are written.
inline constexpr const char *kPassEndedNotification = "com.qel.vantrell/PassEnded";

inline constexpr const char *kEnabled = "Enabled";
inline constexpr const char *kAppConfigs = "AppConfigs";
inline constexpr const char *kLogSizeLimit = "LogSizeLimit";
inline constexpr const char *kSortBy = "SortBy";

inline constexpr const char *kMemLimitActive = "MemLimitActive";
inline constexpr const char *kMemLimitInactive = "MemLimitInactive";
inline constexpr const char *kJetsamPriority = "JetsamPriority";
inline constexpr const char *kNiceValue = "NiceValue";
inline constexpr const char *kCheckInterval = "CheckInterval";
inline constexpr const char *kRemark = "Remark";
inline constexpr const char *kStripManaged = "StripManaged";
inline constexpr const char *kAllProcesses = "AllProcesses";

inline constexpr int64_t kDefaultLogSizeLimit = 2097152;
inline constexpr int32_t kUnknownPriority = -999;

// Shared files are never world-writable: owner read-write, others read.
inline constexpr unsigned kSharedFileMode = 0644;

// Enabled true and the seven preset targets.
plist::Dictionary defaultPreset();

// The configuration at `path` as a dictionary (empty when missing or unreadable).
plist::Dictionary readConfiguration(const std::string &path);

// Only a present, true `Enabled` enables.
bool isEnabled(const plist::Dictionary &config);
// The `AppConfigs` entries that are dictionaries, in key order; others are skipped.
std::vector<std::pair<std::string, AppConfig>> appConfigs(const plist::Dictionary &config);
// `LogSizeLimit` as bytes (its integerValue(), so a string "abc" reads 0 = never clear);
// kDefaultLogSizeLimit when absent or of a kind with no integer reading.
int64_t logSizeLimit(const plist::Dictionary &config);
// `SortBy` as an integer (integerValue()); 0 when absent or of a kind with no integer reading.
int64_t sortBy(const plist::Dictionary &config);

}  // namespace vantrell
