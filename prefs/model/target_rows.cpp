/*
 * Builds the texts of a target's row, decides whether it passes a search, and sorts target names.
 * The settings come already typed from AppConfig, while the running state comes from a status
 * dictionary read by its short keys. Sorting first turns each target into a SortKey, so that
 * settings and collation keys are worked out once per target and not at each comparison.
 */
#include "target_rows.h"

#include <algorithm>

#include "name_collation.h"
#include "text_case.h"

namespace vantrell::rows {

namespace {

// The shown text of a setting: its text, or `missing` when absent or empty.
std::string settingText(const Setting &setting, const char *missing) { return setting.given() ? setting.text : missing; }

std::string statusLine(const plist::Dictionary *entry) {
  if (entry == nullptr) return "进程未运行";
  auto text = [&](const char *key) {
    const plist::Value *v = plist::find(*entry, key);
    return v ? v->text() : std::string();
  };
  const plist::Value *priority = plist::find(*entry, "p");
  // A priority without an integer reading never equals kUnknownPriority and prints as its own
  // text; a missing one prints as nothing after "p=".
  std::string p = priority && priority->integerValue() == kUnknownPriority ? "未知" : text("p");
  std::string line = "p=" + p + "、n=" + text("n") + "、pid=" + text("pid");
  // A whole app: how many of its processes are held.
  const plist::Value *count = plist::find(*entry, "c");
  // A count that is missing or has no integer reading is taken as 1 and adds nothing, whereas 3
  // appends "、共 3 个进程".
  if (count && count->integerValue().value_or(1) > 1) line += "、共 " + count->text() + " 个进程";
  return line;
}

// A target without a nice value ties with one that stores 20, and the name then decides.
constexpr int64_t kMissingNiceSortsAs = 20;

// `name` points into the caller's target list, so a key must not outlive that list.
struct SortKey {
  int64_t jetsam;
  int64_t nice;
  std::string collationKey;
  const std::string *name;
};

}  // namespace

// The second line shows the settings as stored, not as applied: a nice value of 30 prints as 30
// although niceTarget() would give 20.
std::string targetSubtitle(const AppConfig &config, const plist::Dictionary *statusEntry) {
  const TargetSettings &settings = config.settings();
  return statusLine(statusEntry) + "\n" + "p=" + settingText(settings.jetsamPriority, "空") + "、a=" +
         settingText(settings.memLimitActive, "空") + "、i=" + settingText(settings.memLimitInactive, "空") + "、n=" +
         settingText(settings.niceValue, "空") + "、s=" + settingText(settings.checkInterval, "0");
}

std::string targetTitle(const std::string &name, const AppConfig &config) {
  const std::string *remark = config.settings().remarkText();
  return remark ? *remark + " (" + name + ")" : name;
}

// Only the name and the remark are lowered here, so a search text that still holds a capital "S"
// matches nothing. A remark stored as a number is not searched, since remarkText() gives null for
// it.
bool passesSearchFilter(const std::string &name, const AppConfig &config, const std::string &searchText) {
  if (searchText.empty()) return true;
  if (text::unicodeLower(name).find(searchText) != std::string::npos) return true;
  const std::string *remark = config.settings().remarkText();
  return remark && text::unicodeLower(*remark).find(searchText) != std::string::npos;
}

std::vector<std::string> orderedTargetNames(int64_t sortBy, const std::vector<std::pair<std::string, AppConfig>> &targets) {
  std::vector<SortKey> keys;
  keys.reserve(targets.size());
  for (const auto &[name, config] : targets) {
    // The list's own order: unlike the daemon, which applies a missing setting as 0, it puts a
    // target without a priority or a nice value after those with one.
    const TargetSettings &settings = config.settings();
    // The raw integer is used because value() would turn a missing priority into 0 and place it
    // above the negative ones.
    int64_t jetsam = settings.jetsamPriority.integer.value_or(kUnknownPriority);
    if (jetsam == -1) jetsam = kUnknownPriority;
    keys.push_back(SortKey{jetsam, settings.niceValue.integer.value_or(kMissingNiceSortsAs), text::nameCollationKey(name), &name});
  }
  auto byName = [](const SortKey &a, const SortKey &b) { return a.collationKey < b.collationKey; };
  // Names that differ only in case have equal collation keys; the stable sort keeps them in the
  // order they came in.
  std::stable_sort(keys.begin(), keys.end(), [&](const SortKey &a, const SortKey &b) {
    if (sortBy == 2) return a.jetsam != b.jetsam ? a.jetsam > b.jetsam : byName(a, b);
    if (sortBy == 1) return a.nice != b.nice ? a.nice < b.nice : byName(a, b);
    // For example, priority 10 with nice 5 comes before 10 with 8, and both before 3 with -20.
    if (a.jetsam != b.jetsam) return a.jetsam > b.jetsam;
    return a.nice != b.nice ? a.nice < b.nice : byName(a, b);
  });
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (const auto &k : keys) names.push_back(*k.name);
  return names;
}

}  // namespace vantrell::rows
