// One target's entry of `AppConfigs`, read once, as it is made, into typed settings that the
// daemon and the pane both use. The entry is kept as stored too: keys nothing here reads survive
// a write by the pane, and a change of settings is told by comparing entries whole.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "plist_value.h"

namespace vantrell {

// What a setting holds: a number, a text or a switch.
enum class SettingKind { Number, Text, Switch };

// One setting as stored, with the reading its kind needs.
struct Setting {
  // The key is present, whatever its value.
  bool present = false;
  // The value's text form; empty when absent or when the value has none.
  std::string text;
  // Numbers: the value's integer reading (a number's integer part, a text's leading decimal
  // integer); none when absent or of a kind without one.
  std::optional<int64_t> integer;
  // Numbers: what a setting that is not given counts as.
  int32_t whenNotGiven = 0;
  // Texts: the value is a text (rather than a number shown as text).
  bool isText = false;
  // Switches: the value's truth value; false when absent.
  bool truth = false;

  // Present with a text that is not empty.
  bool given() const { return present && !text.empty(); }
  // A number setting as the daemon applies it: whenNotGiven when not given, and a value beyond
  // 32 bits held at the nearest bound rather than wrapped.
  int32_t value() const;
};

struct TargetSettings {
  Setting memLimitActive;
  Setting memLimitInactive;
  Setting jetsamPriority;
  Setting niceValue;
  Setting checkInterval;
  Setting remark;
  Setting stripManaged;
  Setting allProcesses;

  // The nice value to apply, held to -20 .. 20.
  int niceTarget() const;
  // A memory limit is given: only then does the process sit in a memory cgroup of ours.
  bool hasMemoryLimits() const;
  // A nice value other than 0 is given: only then does the process carry a CPU weight of ours.
  bool hasCpuWeight() const;
  // `StripManaged` when present (its truth value); absent, the managed state is left alone.
  std::optional<bool> stripsManagement() const;
  // `AllProcesses` true: a target named by a process name or a bundle identifier holds every
  // process that carries it, not only the first. Absent means off.
  bool takesAllProcesses() const { return allProcesses.truth; }
  // The remark when it is a text that is not empty.
  const std::string *remarkText() const;
};

// The stored form of `key`'s setting, for a key of the settings table; null for any other key.
const Setting *settingOf(const TargetSettings &settings, std::string_view key);

class AppConfig {
 public:
  AppConfig() = default;
  // An entry is read from its dictionary.
  AppConfig(plist::Dictionary entries);
  AppConfig(std::initializer_list<plist::Dictionary::value_type> entries);

  const plist::Dictionary &entries() const { return entries_; }
  const TargetSettings &settings() const { return settings_; }

  friend bool operator==(const AppConfig &a, const AppConfig &b) { return a.entries_ == b.entries_; }

 private:
  plist::Dictionary entries_;
  TargetSettings settings_;
};

}  // namespace vantrell
