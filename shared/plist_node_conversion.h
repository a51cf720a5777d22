// Between libplist's node trees and plist::Value, within the nesting cap both ways: what we would
// refuse to read we also refuse to write.
#pragma once

#include <plist/plist.h>

#include "plist_value.h"

namespace plist {

// An empty Value when the tree nests deeper than `maxDepth` (a scalar counts 1).
Value valueFromNode(plist_t node, int maxDepth);

// A new tree the caller frees, or null when `value` is empty or nests deeper than `maxDepth`.
// Empty values inside containers have no form in a property list and are left out.
plist_t nodeFromValue(const Value &value, int maxDepth);

}  // namespace plist
