#include "plist_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "plist_input_check.h"
#include "plist_node_conversion.h"

namespace plist {
namespace {

// The <plist> element wraps the root value, so XML nests one level deeper than the value.
constexpr int kMaxXmlElementNesting = kMaxNesting + 1;

bool isBinary(const std::string &bytes) { return bytes.compare(0, 8, "bplist00") == 0; }

// At most `maxSize` bytes; false when the file is missing, unreadable or larger.
bool readBytes(const std::string &path, size_t maxSize, std::string &out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char chunk[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out.size() + size_t(n) > maxSize) {
      ok = false;
      break;
    }
    out.append(chunk, size_t(n));
  }
  close(fd);
  return ok;
}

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
  if (!readBytes(path, maxSize, bytes)) return Value();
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
