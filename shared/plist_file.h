// Reading property-list files of any form and writing the XML form atomically.
//
// Untrusted bytes are checked before the parser sees them: a file larger than the size cap, or
// nested deeper than kMaxNesting (XML or binary), or a binary list with cycles or out-of-range
// references, is unreadable. Unreadable means an empty Value, never a crash.
#pragma once

#include <string>
#include <sys/types.h>

#include "plist_value.h"

namespace plist {

constexpr size_t kMaxFileSize = 8u * 1024 * 1024;
constexpr int kMaxNesting = 64;

// Parses bytes in XML or binary form; an empty Value when unreadable.
Value parse(const std::string &bytes);
// The whole file; an empty Value when missing, unreadable or over `maxSize`.
Value readFile(const std::string &path, size_t maxSize = kMaxFileSize);
// The file's root dictionary; an empty dictionary when missing, unreadable or not a dictionary.
Dictionary readDictionaryFile(const std::string &path, size_t maxSize = kMaxFileSize);

// The XML form of a value.
std::string toXml(const Value &value);

// Writes `value` as XML to a temporary file in the same folder, flushes it, gives it `mode` and
// the owner of that folder, then renames it over `path`. Returns false (and leaves the old file)
// on any failure.
bool writeFileAtomically(const std::string &path, const Value &value, mode_t mode);

}  // namespace plist
