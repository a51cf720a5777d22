#include "plist_file.h"

#include <fcntl.h>

#include <algorithm>

#include "plist_forms.h"
#include "regular_file.h"

namespace plist {
namespace {

bool isBinary(const std::string &bytes) { return bytes.compare(0, 8, "bplist00") == 0; }

// The value as its XML form carries it: empty values inside containers are left out.
Value withoutEmpties(const Value &value) {
  if (const Array *array = value.asArray()) {
    Array kept;
    kept.reserve(array->size());
    for (const Value &item : *array)
      if (!item.isNone()) kept.push_back(withoutEmpties(item));
    return Value(std::move(kept));
  }
  if (const Dictionary *dict = value.asDictionary()) {
    Dictionary kept;
    for (const auto &[key, item] : *dict)
      if (!item.isNone()) kept.emplace(key, withoutEmpties(item));
    return Value(std::move(kept));
  }
  return value;
}

// Bytes read under the size cap `maxSize` (at most kMaxFileSize).
Value parseWithin(const std::string &bytes, size_t maxSize) {
  if (bytes.empty() || bytes.size() > maxSize) return Value();
  const ReadLimits limits{kMaxNesting, kMaxNodes, kDecodedSizePerFileByte * maxSize};
  return isBinary(bytes) ? valueFromBinary(bytes, limits) : valueFromXml(bytes, limits);
}

}  // namespace

Value parse(const std::string &bytes) { return parseWithin(bytes, kMaxFileSize); }

Value readFile(const std::string &path, size_t maxSize) {
  maxSize = std::min(maxSize, kMaxFileSize);
  std::string bytes;
  if (!vantrell::readRegularFile(path, maxSize, bytes)) return Value();
  return parseWithin(bytes, maxSize);
}

Value readFileAt(int folderFd, const std::string &name, size_t maxSize) {
  maxSize = std::min(maxSize, kMaxFileSize);
  std::string bytes;
  if (!vantrell::readRegularFileAt(folderFd, name, O_NOFOLLOW, maxSize, bytes)) return Value();
  return parseWithin(bytes, maxSize);
}

Dictionary readDictionaryFile(const std::string &path, size_t maxSize) {
  Value value = readFile(path, maxSize);
  if (Dictionary *dict = value.asDictionary()) return std::move(*dict);
  return Dictionary();
}

std::string toXml(const Value &value) {
  std::string xml = xmlFromValue(value, kMaxNesting);
  // Read back with the readers' own caps: a value that shares one large string between many
  // entries, for instance, can be more than a reader accepts once written out.
  if (xml.empty() || !(parse(xml) == withoutEmpties(value))) return std::string();
  return xml;
}

}  // namespace plist
