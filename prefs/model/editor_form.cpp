/*
 * Turns the editor's field texts into a target's stored settings and back. Saving starts from the
 * stored entry and lets the fields set or remove their own keys, with numbers clamped to 32 bits;
 * opening reads those keys into initial field values. Separately, the target's name and app record
 * decide the state of the strip switch.
 */
#include "editor_form.h"

#include <limits>
#include <utility>

#include "text_case.h"
#include "utf8_text.h"

namespace vantrell::editor {
namespace {

// A field with text sets its key; an empty field removes it (that is how a value is cleared).
void putNumber(plist::Dictionary &config, const char *key, const std::string &text) {
  // Only truly empty text removes the key: "abc" has no digits and is stored as 0.
  if (text.empty()) {
    config.erase(key);
  } else {
    config[key] = plist::Value(static_cast<int64_t>(textToInt32(text)));
  }
}

bool containsTrollStore(const std::optional<std::string> &path) {
  return path && text::containsIgnoringCase(*path, "TrollStore");
}

}  // namespace

int32_t textToInt32(std::string_view text) {
  // A Chinese keyboard types U+3000 and pasted text may start with a no-break space.
  size_t at = text::leadingWhiteSpaceLength(text);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  // Held in 64 bits because the guard below lets the value pass 2147483648 by one digit:
  // "99999999999" stops at 9999999999 and is clamped to 2147483647, while "-2147483648" comes
  // through unchanged.
  int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Past the 32-bit range the digits that follow cannot bring the value back.
    if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (text[at] - '0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > kMax) return static_cast<int32_t>(kMax);
  if (value < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(value);
}

AppConfig makeAppConfig(const FormTexts &texts, const std::optional<AppConfig> &stored) {
  // Built on the stored entry, so keys the form does not show are kept.
  plist::Dictionary config = stored ? stored->entries() : plist::Dictionary{};
  putNumber(config, kMemLimitActive, texts.memLimitActive);
  putNumber(config, kMemLimitInactive, texts.memLimitInactive);
  putNumber(config, kJetsamPriority, texts.jetsamPriority);
  putNumber(config, kNiceValue, texts.niceValue);
  putNumber(config, kCheckInterval, texts.checkInterval);
  if (texts.remark.empty()) {
    config.erase(kRemark);
  } else {
    config[kRemark] = plist::Value(texts.remark);
  }
  // Written even when false, unlike the all-processes key below, which exists only while it is on.
  config[kStripManaged] = plist::Value(texts.stripManaged);
  if (texts.allProcesses) {
    config[kAllProcesses] = plist::Value(true);
  } else {
    config.erase(kAllProcesses);
  }
  return AppConfig(std::move(config));
}

// A missing entry or setting gives "", which makeAppConfig takes as no value, so saving an
// untouched blank field adds no key.
std::string initialFieldText(const std::optional<AppConfig> &config, const char *key) {
  if (!config) return "";
  const Setting *setting = settingOf(config->settings(), key);
  return setting == nullptr ? "" : setting->text;
}

bool initialStripManaged(const std::optional<AppConfig> &config) {
  return config && config->settings().stripsManagement().value_or(false);
}

bool initialAllProcesses(const std::optional<AppConfig> &config) {
  return config && config->settings().takesAllProcesses();
}

// "/a/b/X.app" gives "/a/b/_TrollStore", a path beside the bundle.
std::string trollStoreMarkerPath(const std::string &bundlePath) {
  const size_t slash = bundlePath.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "" : bundlePath.substr(0, slash);
  return parent + "/_TrollStore";
}

StripSwitchState stripSwitchState(std::string_view name, const std::optional<AppRecordFacts> &record) {
  if (name.empty()) return {true, false};
  const std::string lower = text::unicodeLower(name);
  // By name alone, a target needs a dot and must not be SpringBoard in any letter case.
  bool eligible = lower != "springboard" && lower != "com.apple.springboard" && name.find('.') != std::string_view::npos;
  if (record) {
    // Order matters: the System type takes eligibility away first, then a TrollStore path, or the
    // marker beside a known bundle, gives it back, even to a name without a dot.
    if (record->applicationType == "System") eligible = false;
    if (record->bundlePath && (record->trollStoreMarkerBesideBundle || containsTrollStore(record->bundlePath))) {
      eligible = true;
    }
    if (containsTrollStore(record->dataContainerPath)) eligible = true;
  }
  return {eligible, !eligible};
}

}  // namespace vantrell::editor
