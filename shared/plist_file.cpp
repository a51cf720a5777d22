#include "plist_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>

#include "plist_input_check.h"
#include "plist_node_conversion.h"
#include "regular_file.h"

namespace plist {
namespace {

// The <plist> element wraps the root value, so XML nests one level deeper than the value.
constexpr int kMaxXmlElementNesting = kMaxNesting + 1;

bool isBinary(const std::string &bytes) { return bytes.compare(0, 8, "bplist00") == 0; }

}  // namespace

Value parse(const std::string &bytes) {
  if (bytes.empty() || bytes.size() > kMaxFileSize) return Value();
  plist_t root = nullptr;
  if (isBinary(bytes)) {
    if (!binaryWithinLimits(bytes, kMaxNesting, kMaxNodes, kMaxUnfoldedBytes)) return Value();
    plist_from_bin(bytes.data(), uint32_t(bytes.size()), &root);
  } else {
    if (!xmlWithinLimits(bytes, kMaxXmlElementNesting, kMaxNodes)) return Value();
    plist_from_xml(bytes.data(), uint32_t(bytes.size()), &root);
  }
  Value value = valueFromNode(root, kMaxNesting);
  if (root != nullptr) plist_free(root);
  return value;
}

Value readFile(const std::string &path, size_t maxSize) {
  std::string bytes;
  if (!vantrell::readRegularFileAt(AT_FDCWD, path, 0, std::min(maxSize, kMaxFileSize), bytes)) return Value();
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
  plist_t root = nodeFromValue(value, kMaxNesting);
  if (root == nullptr) return std::string();
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  plist_free(root);
  std::string text = xml != nullptr ? std::string(xml, length) : std::string();
  if (xml != nullptr) plist_to_xml_free(xml);
  return text;
}

}  // namespace plist
