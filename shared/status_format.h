// The status file's entries: target name -> {"pid", "n", "p", "c"} (32-bit integers): the first
// process, its nice value and band, and how many processes the target holds ("c" only when more
// than one: an entry without it is the one process).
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
  int32_t count = 1;
};

plist::Dictionary statusEntryDictionary(const StatusEntry &entry);
// The entry stored for `name` in a status file's dictionary, if it is a dictionary.
const plist::Dictionary *findStatusEntry(const plist::Dictionary &statusFile, const std::string &name);

}  // namespace vantrell
