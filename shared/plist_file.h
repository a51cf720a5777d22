// Reading property-list files of any form and writing the XML form atomically.
//
// Untrusted bytes are checked as they are read: a file larger than the size cap, or nested
// deeper than kMaxNesting (XML or binary), or unfolding past kMaxNodes, or a binary list
// decoding to more than kDecodedSizePerFileByte times the size cap or with cycles or out-of-range
// references, or text with a zero character, is unreadable. Unreadable means an empty Value,
// never a crash.
//
// Writers accept only what readers accept: a value is written only when its XML form reads back
// as the same value, within every cap above.
#pragma once

#include <string>
#include <sys/types.h>

#include "plist_value.h"

namespace plist {

constexpr size_t kMaxFileSize = 8u * 1024 * 1024;
// Containers nest at most this deep (a scalar counts 1, a dictionary of scalars 2).
constexpr int kMaxNesting = 64;
// At most this many values in the tree as it unfolds.
constexpr size_t kMaxNodes = size_t(1) << 20;
// A binary list can reference one object many times, and every reference becomes a copy of its
// own (libplist copies it too), so a few kilobytes can unfold to many megabytes. The decoded tree
// (values at their own size, plus their data and text) is held to this many times the size cap of
// the read: 16 MiB under kMaxFileSize, where the configuration of 500 targets takes about half a
// megabyte, and 2 MiB for a 1 MiB Info.plist, which devices' apps keep to a few kilobytes.
constexpr size_t kDecodedSizePerFileByte = 2;

// Parses bytes in XML or binary form; an empty Value when unreadable or over a cap.
Value parse(const std::string &bytes);
// The whole file; an empty Value when missing, unreadable or over `maxSize` (never more than
// kMaxFileSize is parsed), or, binary, decoding to more than kDecodedSizePerFileByte times that.
Value readFile(const std::string &path, size_t maxSize = kMaxFileSize);
// The file `name` in the open folder `folderFd`, never through a link at `name`; as readFile.
Value readFileAt(int folderFd, const std::string &name, size_t maxSize = kMaxFileSize);
// The file's root dictionary; an empty dictionary when missing, unreadable or not a dictionary.
Dictionary readDictionaryFile(const std::string &path, size_t maxSize = kMaxFileSize);

// The XML form of a value; "" when it is empty or cannot be read back as the same value (see
// xmlFromValue in plist_forms.h, and the caps above).
std::string toXml(const Value &value);

// Writes the XML form of `value` (toXml; false when that is "") to a new temporary file in the
// open folder `folderFd`, flushes it to disk, gives it `mode` and (when running as root) the
// owner and group of that folder, then renames it over `name` (a plain file name). Returns
// false with errno, leaving the old file and no temporary file, on any failure.
bool writeFileAtomicallyAt(int folderFd, const std::string &name, const Value &value, mode_t mode);
// The same for the folder that holds `path`.
bool writeFileAtomically(const std::string &path, const Value &value, mode_t mode);
// Whether a folder entry is a temporary file the two writers above make for `name` (".NAME." and
// six random characters): one a writer killed mid-write leaves behind.
bool isTemporaryOf(const std::string &entry, const std::string &name);

}  // namespace plist
