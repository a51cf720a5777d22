// The pane's one way of changing the configuration file: read it afresh, apply a change, replace
// it atomically. A file that exists but cannot be read (a hand edit with a typo, a file over the
// size cap, anything but a regular file) is not thrown away: before the write replaces it, it is
// kept beside it in the same folder as "<name>.unreadable-<YYYYMMDD-HHMMSS>-<n>". A dangling link
// counts as a missing file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "configuration.h"

namespace vantrell::pane {

enum class ConfigurationState { Missing, Readable, Unreadable };

struct CurrentConfiguration {
  ConfigurationState state = ConfigurationState::Missing;
  // The file's dictionary when readable, else empty.
  plist::Dictionary config;
};

// What is at `path` now.
CurrentConfiguration readCurrentConfiguration(const std::string &path);

// Gives the entry at `path` a second name in its folder that says it could not be read and
// collides with nothing (the counter climbs past names in use); the entry itself stays where it
// is. The new name's path, or none when no name could be made (errno set).
std::optional<std::string> keepUnreadableBeside(const std::string &path);

struct ConfigurationWrite {
  // The file was replaced.
  bool written = false;
  // Where the unreadable file that stood at the path was kept.
  std::optional<std::string> keptAs;
};

// Reads the file (or, with `startEmpty`, starts from an empty dictionary without using what it
// holds), applies `change` and replaces the file with mode kSharedFileMode. An unreadable file is
// kept first; when it cannot be kept, nothing is written.
ConfigurationWrite writeConfiguration(const std::string &path, bool startEmpty,
                                      const std::function<void(plist::Dictionary &config)> &change);

}  // namespace vantrell::pane
