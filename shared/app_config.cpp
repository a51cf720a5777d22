#include "app_config.h"

#include <algorithm>
#include <limits>

#include "configuration.h"

namespace vantrell {
namespace {

// The settings table: every key a target's entry is read for, and where its reading goes. A
// setting that is not given counts as 0 (Setting::value); how each key is used is up to its reader.
struct SettingField {
  const char *key;
  Setting TargetSettings::*field;
};

constexpr SettingField kSettingFields[] = {
    {kMemLimitActive, &TargetSettings::memLimitActive},
    {kMemLimitInactive, &TargetSettings::memLimitInactive},
    {kJetsamPriority, &TargetSettings::jetsamPriority},
    {kNiceValue, &TargetSettings::niceValue},
    {kCheckInterval, &TargetSettings::checkInterval},
    {kRemark, &TargetSettings::remark},
    {kStripManaged, &TargetSettings::stripManaged},
};

Setting readSetting(const plist::Value &value) {
  return Setting{true, value.text(), value.integerValue(), value.asString() != nullptr, value.boolValue()};
}

TargetSettings readSettings(const plist::Dictionary &entries) {
  TargetSettings settings;
  for (const SettingField &field : kSettingFields) {
    if (const plist::Value *value = plist::find(entries, field.key)) settings.*field.field = readSetting(*value);
  }
  return settings;
}

}  // namespace

int32_t Setting::value() const {
  if (!given()) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(integer.value_or(0), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int TargetSettings::niceTarget() const { return std::clamp(niceValue.value(), -20, 20); }

bool TargetSettings::hasMemoryLimits() const { return memLimitActive.value() > 0 || memLimitInactive.value() > 0; }

bool TargetSettings::hasCpuWeight() const { return niceValue.value() != 0; }

std::optional<bool> TargetSettings::stripsManagement() const {
  if (!stripManaged.present) return std::nullopt;
  return stripManaged.truth;
}

const std::string *TargetSettings::remarkText() const {
  return remark.isText && !remark.text.empty() ? &remark.text : nullptr;
}

const Setting *settingOf(const TargetSettings &settings, std::string_view key) {
  for (const SettingField &field : kSettingFields) {
    if (key == field.key) return &(settings.*field.field);
  }
  return nullptr;
}

AppConfig::AppConfig(plist::Dictionary entries) : entries_(std::move(entries)), settings_(readSettings(entries_)) {}

AppConfig::AppConfig(std::initializer_list<plist::Dictionary::value_type> entries)
    : AppConfig(plist::Dictionary(entries)) {}

}  // namespace vantrell
