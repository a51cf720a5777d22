#include "target_rows.h"

#include <algorithm>

#include "name_collation.h"
#include "text_case.h"

namespace vantrell::rows {

namespace {

// The shown text of a setting: its text, or `missing` when absent or empty.
std::string settingText(const AppConfig &config, const char *key, const char *missing) {
  return settingGiven(config, key) ? plist::find(config, key)->text() : missing;
}

std::string statusLine(const plist::Dictionary *entry) {
  if (entry == nullptr) return "进程未运行";
  auto text = [&](const char *key) {
    const plist::Value *v = plist::find(*entry, key);
    return v ? v->text() : std::string();
  };
  const plist::Value *priority = plist::find(*entry, "p");
  std::string p = priority && priority->integerValue() == kUnknownPriority ? "未知" : text("p");
  return "p=" + p + "、n=" + text("n") + "、pid=" + text("pid");
}

const std::string *remarkText(const AppConfig &config) {
  const plist::Value *remark = plist::find(config, kRemark);
  const std::string *text = remark ? remark->asString() : nullptr;
  return text && !text->empty() ? text : nullptr;
}

struct SortKey {
  int64_t jetsam;
  int64_t nice;
  std::string collationKey;
  const std::string *name;
};

int64_t integerSetting(const AppConfig &config, const char *key, int64_t missing) {
  const plist::Value *v = plist::find(config, key);
  if (!v) return missing;
  return v->integerValue().value_or(missing);
}

}  // namespace

std::string targetSubtitle(const AppConfig &config, const plist::Dictionary *statusEntry) {
  return statusLine(statusEntry) + "\n" + "p=" + settingText(config, kJetsamPriority, "空") + "、a=" +
         settingText(config, kMemLimitActive, "空") + "、i=" + settingText(config, kMemLimitInactive, "空") + "、n=" +
         settingText(config, kNiceValue, "空") + "、s=" + settingText(config, kCheckInterval, "0");
}

std::string targetTitle(const std::string &name, const AppConfig &config) {
  const std::string *remark = remarkText(config);
  return remark ? *remark + " (" + name + ")" : name;
}

bool passesSearchFilter(const std::string &name, const AppConfig &config, const std::string &searchText) {
  if (searchText.empty()) return true;
  if (text::unicodeLower(name).find(searchText) != std::string::npos) return true;
  const std::string *remark = remarkText(config);
  return remark && text::unicodeLower(*remark).find(searchText) != std::string::npos;
}

std::vector<std::string> orderedTargetNames(int64_t sortBy, const std::vector<std::pair<std::string, AppConfig>> &targets) {
  std::vector<SortKey> keys;
  keys.reserve(targets.size());
  for (const auto &[name, config] : targets) {
    int64_t jetsam = integerSetting(config, kJetsamPriority, kUnknownPriority);
    if (jetsam == -1) jetsam = kUnknownPriority;
    keys.push_back(SortKey{jetsam, integerSetting(config, kNiceValue, 20), text::nameCollationKey(name), &name});
  }
  auto byName = [](const SortKey &a, const SortKey &b) { return a.collationKey < b.collationKey; };
  std::stable_sort(keys.begin(), keys.end(), [&](const SortKey &a, const SortKey &b) {
    if (sortBy == 2) return a.jetsam != b.jetsam ? a.jetsam > b.jetsam : byName(a, b);
    if (sortBy == 1) return a.nice != b.nice ? a.nice < b.nice : byName(a, b);
    if (a.jetsam != b.jetsam) return a.jetsam > b.jetsam;
    return a.nice != b.nice ? a.nice < b.nice : byName(a, b);
  });
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (const auto &k : keys) names.push_back(*k.name);
  return names;
}

}  // namespace vantrell::rows
