// What the target editor computes without any view: the initial field texts, the AppConfig it
// produces from the typed texts, and whether the strip-managed switch may be used for a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "configuration.h"

namespace vantrell::editor {

// The texts of the editor's fields at the moment of saving.
struct FormTexts {
  std::string memLimitActive;
  std::string memLimitInactive;
  std::string jetsamPriority;
  std::string niceValue;
  std::string checkInterval;
  std::string remark;
  bool stripManaged = false;
  bool allProcesses = false;
};

// Leading white space (any Unicode white space), an optional sign, then the longest run of
// digits; anything after is ignored, no digit gives 0, and values beyond 32 bits are clamped to
// the nearest end.
int32_t textToInt32(std::string_view text);

// The AppConfig to save: the stored one (or a new one) with each numeric key set from its field
// when the field has text and removed when it is empty, Remark likewise, StripManaged always,
// AllProcesses only when on (absent means off).
// Keys the form does not show stay as they were stored.
AppConfig makeAppConfig(const FormTexts &texts, const std::optional<AppConfig> &stored = std::nullopt);

// The text a field starts with: the stored value as it prints (numbers in decimal), or empty when
// the key is missing, the config is absent or the value has no plain text form.
std::string initialFieldText(const std::optional<AppConfig> &config, const char *key);
// The switch starts on only for a stored true value.
bool initialStripManaged(const std::optional<AppConfig> &config);
bool initialAllProcesses(const std::optional<AppConfig> &config);

// The facts of an installed-app record that decide the switch.
struct AppRecordFacts {
  std::string applicationType;
  std::optional<std::string> bundlePath;
  // An entry named "_TrollStore" exists in the folder that holds the bundle.
  bool trollStoreMarkerBesideBundle = false;
  std::optional<std::string> dataContainerPath;
};

// The marker path checked beside a bundle: its parent folder joined with "_TrollStore".
std::string trollStoreMarkerPath(const std::string &bundlePath);

struct StripSwitchState {
  bool enabled;
  // The switch is turned off too (only ever when it is disabled).
  bool forceOff;
};

// An empty name leaves the switch enabled and its state alone. Otherwise a bundle-identifier-like
// name (with a dot, not SpringBoard's) is eligible; a "System" app is not, unless TrollStore
// installed it (marker beside the bundle, or "TrollStore" in its bundle or data path).
StripSwitchState stripSwitchState(std::string_view name, const std::optional<AppRecordFacts> &record);

}  // namespace vantrell::editor
