// The status file's entries: target name -> {"pid", "n", "p"} (32-bit integers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plist_value.h"

namespace vantrell {

struct StatusEntry {
  int32_t pid = 0;
  int32_t nice = 0;
  int32_t jetsam = 0;
};

plist::Dictionary statusEntryDictionary(const StatusEntry &entry);
// The entry stored for `name` in a status file's dictionary, if it is a dictionary.
const plist::Dictionary *findStatusEntry(const plist::Dictionary &statusFile, const std::string &name);

}  // namespace vantrell
