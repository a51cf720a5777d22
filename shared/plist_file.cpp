#include "plist_file.h"

#include <fcntl.h>

#include <algorithm>

#include "plist_forms.h"
#include "regular_file.h"

namespace plist {
namespace {

constexpr ReadLimits kReadLimits{kMaxNesting, kMaxNodes, kMaxDecodedBytes};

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

}  // namespace

Value parse(const std::string &bytes) {
  if (bytes.empty() || bytes.size() > kMaxFileSize) return Value();
  return isBinary(bytes) ? valueFromBinary(bytes, kReadLimits) : valueFromXml(bytes, kReadLimits);
}

Value readFile(const std::string &path, size_t maxSize) {
  std::string bytes;
  if (!vantrell::readRegularFile(path, std::min(maxSize, kMaxFileSize), bytes)) return Value();
  return parse(bytes);
}

Value readFileAt(int folderFd, const std::string &name, size_t maxSize) {
  std::string bytes;
  if (!vantrell::readRegularFileAt(folderFd, name, O_NOFOLLOW, std::min(maxSize, kMaxFileSize), bytes)) return Value();
  return parse(bytes);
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
