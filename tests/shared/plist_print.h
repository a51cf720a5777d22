// Readable failure messages: a plist::Value prints as its XML form.
#pragma once

#include <ostream>

#include "plist_file.h"

namespace plist {
inline void PrintTo(const Value &value, std::ostream *out) { *out << "\n" << toXml(value); }
}  // namespace plist
