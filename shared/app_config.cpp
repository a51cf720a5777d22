/*
 * Turns a target's stored dictionary into typed settings and answers what those settings mean when
 * applied. One table, kSettingFields, drives both the reading of an entry and the lookup by key in
 * settingOf. Reading happens once, in the AppConfig constructor, and the methods of Setting and
 * TargetSettings then work only on what was read.
 */
#include "app_config.h"

#include <algorithm>
#include <limits>

#include "configuration.h"

namespace vantrell {
namespace {

// The settings table: every key a target's entry is read for, its kind, what a number that is not
// given counts as (0 for each: the rules apply a missing or empty number as 0), and where its
// reading goes. How a setting is used is up to its reader.
struct SettingField {
  const char *key;
  SettingKind kind;
  int32_t whenNotGiven;
  Setting TargetSettings::*field;
};

// A new setting needs a row here besides its member: without one the member keeps its defaults and
// settingOf returns null for its key.
constexpr SettingField kSettingFields[] = {
    {kMemLimitActive, SettingKind::Number, 0, &TargetSettings::memLimitActive},
    {kMemLimitInactive, SettingKind::Number, 0, &TargetSettings::memLimitInactive},
    {kJetsamPriority, SettingKind::Number, 0, &TargetSettings::jetsamPriority},
    {kNiceValue, SettingKind::Number, 0, &TargetSettings::niceValue},
    {kCheckInterval, SettingKind::Number, 0, &TargetSettings::checkInterval},
    {kRemark, SettingKind::Text, 0, &TargetSettings::remark},
    {kStripManaged, SettingKind::Switch, 0, &TargetSettings::stripManaged},
    {kAllProcesses, SettingKind::Switch, 0, &TargetSettings::allProcesses},
};

Setting readSetting(const SettingField &field, const plist::Value *value) {
  Setting setting;
  setting.whenNotGiven = field.whenNotGiven;
  if (value == nullptr) return setting;
  // Set before the value is looked at, so a key with an empty text is present but not given(): a
  // number then counts as whenNotGiven.
  setting.present = true;
  setting.text = value->text();
  // Only the reading for the field's own kind is filled in; the others keep their defaults, so a
  // switch has no integer even if it is stored as a number.
  switch (field.kind) {
    case SettingKind::Number:
      setting.integer = value->integerValue();
      break;
    case SettingKind::Text:
      setting.isText = value->asString() != nullptr;
      break;
    case SettingKind::Switch:
      setting.truth = value->boolValue();
      break;
  }
  return setting;
}

TargetSettings readSettings(const plist::Dictionary &entries) {
  TargetSettings settings;
  for (const SettingField &field : kSettingFields) settings.*field.field = readSetting(field, plist::find(entries, field.key));
  return settings;
}

}  // namespace

int32_t Setting::value() const {
  if (!given()) return whenNotGiven;
  // Clamping comes before the cast, so 3000000000 becomes 2147483647 and not a negative number. A
  // given value without an integer reading counts as 0.
  return static_cast<int32_t>(std::clamp<int64_t>(integer.value_or(0), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A stored 30 gives 20, -50 gives -20, and a missing value gives 0.
int TargetSettings::niceTarget() const { return std::clamp(niceValue.value(), -20, 20); }

// Zero and negative limits count as no limit, and one positive limit of the two is enough.
bool TargetSettings::hasMemoryLimits() const { return memLimitActive.value() > 0 || memLimitInactive.value() > 0; }

bool TargetSettings::hasCpuWeight() const { return niceValue.value() != 0; }

std::optional<bool> TargetSettings::stripsManagement() const {
  // Presence is tested apart from truth, because a stored false is an instruction while an absent
  // key is none.
  if (!stripManaged.present) return std::nullopt;
  return stripManaged.truth;
}

const std::string *TargetSettings::remarkText() const {
  // The pointer leads into this object's own text, so it is valid only as long as these settings
  // live unchanged.
  return remark.isText && !remark.text.empty() ? &remark.text : nullptr;
}

const Setting *settingOf(const TargetSettings &settings, std::string_view key) {
  for (const SettingField &field : kSettingFields) {
    if (key == field.key) return &(settings.*field.field);
  }
  return nullptr;
}

// entries_ is declared before settings_ and so is initialised first; readSettings relies on that,
// since the argument has been moved from by then.
AppConfig::AppConfig(plist::Dictionary entries) : entries_(std::move(entries)), settings_(readSettings(entries_)) {}

AppConfig::AppConfig(std::initializer_list<plist::Dictionary::value_type> entries)
    : AppConfig(plist::Dictionary(entries)) {}

}  // namespace vantrell
