// Property-list bytes for tests of the readers: XML documents and their binary form.
#pragma once

#include <plist/plist.h>

#include <cstdlib>
#include <string>

namespace test_support {

// An XML property list around `body`.
inline std::string xmlPlist(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// The binary form of an XML property list, made by libplist itself.
inline std::string binaryPlistOf(const std::string &xmlText) {
  plist_t root = nullptr;
  plist_from_xml(xmlText.data(), static_cast<uint32_t>(xmlText.size()), &root);
  char *bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string out(bytes, length);
  free(bytes);
  plist_free(root);
  return out;
}

}  // namespace test_support
