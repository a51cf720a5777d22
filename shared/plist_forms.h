// The two forms of a property list as our own code reads and writes them: XML (read over pugixml,
// written directly) and binary (read only). Both readers take the caps as given, refuse anything
// over them or malformed with an empty Value, and never hand back an empty Value inside a
// container: nulls and fill objects of a binary list, which have no XML form, are left out. A UID
// takes the XML form libplist gives it, a dictionary whose one key "CF$UID" holds its integer.
#pragma once

#include <cstddef>
#include <string>

#include "plist_value.h"

namespace plist {

// The one key of the dictionary that stands for a UID in XML.
inline constexpr const char *kUidKey = "CF$UID";

struct ReadLimits {
  int maxDepth;             // a scalar counts 1, a dictionary of scalars 2
  size_t maxNodes;          // values in the tree as it unfolds
  // Binary lists only, where shared references make the tree larger than the file: every value
  // (keys included) counts its own size, data and text their bytes besides.
  size_t maxDecodedBytes;
};

Value valueFromXml(const std::string &bytes, const ReadLimits &limits);
Value valueFromBinary(const std::string &bytes, const ReadLimits &limits);

// "" when `value` is empty, nests deeper than `maxDepth`, or holds what XML cannot carry: a
// string or key with a zero character, a date textFromDate has no text for.
std::string xmlFromValue(const Value &value, int maxDepth);

}  // namespace plist
