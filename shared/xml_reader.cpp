// The XML form read over pugixml: after the element check of plist_input_check.h has bounded what
// pugixml will build, the document is walked into a Value. Integers are decimal whatever their
// leading zeros; a UTF-8 byte-order mark may open the file; a dictionary of one "CF$UID" integer
// is a UID, as libplist reads it.
#include <pugixml.hpp>

#include <cstring>
#include <limits>
#include <optional>

#include "plist_forms.h"
#include "plist_input_check.h"
#include "plist_text_forms.h"

namespace plist {
namespace {

constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;

bool isText(const pugi::xml_node &node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool isBlank(const char *text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

bool is(const pugi::xml_node &element, const char *name) { return std::strcmp(element.name(), name) == 0; }

// The text of a scalar element (its text and CDATA pieces joined); false when it holds elements.
bool textOf(const pugi::xml_node &element, std::string &out) {
  out.clear();
  for (const pugi::xml_node &child : element.children()) {
    if (isText(child)) out += child.value();
    else if (child.type() == pugi::node_element) return false;
  }
  return true;
}

class XmlWalk {
 public:
  explicit XmlWalk(const ReadLimits &limits) : limits_(limits) {}

  bool read(const pugi::xml_node &element, int depth, Value &out) {
    if (depth > limits_.maxDepth || ++nodes_ > limits_.maxNodes) return false;
    if (is(element, "dict")) return readDictionary(element, depth, out);
    if (is(element, "array")) return readArray(element, depth, out);
    if (is(element, "true") || is(element, "false")) {
      out = Value(is(element, "true"));
      return true;
    }
    std::string text;
    if (!textOf(element, text)) return false;
    if (is(element, "string")) {
      out = Value(std::move(text));
    } else if (is(element, "integer")) {
      out = integerFromText(text);
    } else if (is(element, "real")) {
      out = Value(realFromText(text));
    } else if (is(element, "data")) {
      out = Value(Data{bytesFromBase64(text)});
    } else if (is(element, "date")) {
      const auto date = dateFromText(text);
      if (!date) return false;
      out = Value(*date);
    } else {
      return false;
    }
    return true;
  }

  // The single value inside <plist>.
  bool readRoot(const pugi::xml_node &plist, Value &out) {
    pugi::xml_node value;
    for (const pugi::xml_node &child : plist.children()) {
      if (!childAllowed(child)) return false;
      if (child.type() != pugi::node_element) continue;
      if (value) return false;
      value = child;
    }
    return value && read(value, 1, out);
  }

 private:
  // Containers hold elements and the white space that lays them out; any other text is an error.
  static bool childAllowed(const pugi::xml_node &child) { return !isText(child) || isBlank(child.value()); }

  bool readArray(const pugi::xml_node &element, int depth, Value &out) {
    Array array;
    for (const pugi::xml_node &child : element.children()) {
      if (!childAllowed(child)) return false;
      if (child.type() != pugi::node_element) continue;
      Value item;
      if (!read(child, depth + 1, item)) return false;
      array.push_back(std::move(item));
    }
    out = Value(std::move(array));
    return true;
  }

  // <key> and value in turn. A key with no value after it is left out, as libplist does.
  bool readDictionary(const pugi::xml_node &element, int depth, Value &out) {
    Dictionary dict;
    std::string key;
    bool haveKey = false;
    for (const pugi::xml_node &child : element.children()) {
      if (!childAllowed(child)) return false;
      if (child.type() != pugi::node_element) continue;
      if (is(child, "key")) {
        if (!textOf(child, key)) return false;
        haveKey = true;
        continue;
      }
      if (!haveKey) return false;
      Value item;
      if (!read(child, depth + 1, item)) return false;
      dict[key] = std::move(item);
      haveKey = false;
    }
    const std::optional<Value> uid = uidOf(dict);
    out = uid ? *uid : Value(std::move(dict));
    return true;
  }

  // The XML form of a UID: a dictionary whose one key "CF$UID" holds an integer that fits 32 bits.
  // Any other such dictionary stays a dictionary.
  static std::optional<Value> uidOf(const Dictionary &dict) {
    if (dict.size() != 1 || dict.begin()->first != kUidKey) return std::nullopt;
    const int64_t *value = dict.begin()->second.asInteger();
    if (value == nullptr || *value < 0 || *value > int64_t(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    return Value(Uid{uint32_t(*value)});
  }

  const ReadLimits &limits_;
  size_t nodes_ = 0;
};

}  // namespace

Value valueFromXml(const std::string &bytes, const ReadLimits &limits) {
  // The <plist> element wraps the root value, so elements nest one level deeper than values.
  if (!xmlSafeToParse(bytes, limits.maxDepth + 1, limits.maxNodes + 1)) return Value();
  const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  pugi::xml_document document;
  const char *text = bytes.data() + start;
  if (!document.load_buffer(text, bytes.size() - start, kParseOptions, pugi::encoding_utf8)) return Value();
  const pugi::xml_node root = document.document_element();
  XmlWalk walk(limits);
  Value value;
  const bool ok = is(root, "plist") ? walk.readRoot(root, value) : walk.read(root, 1, value);
  return ok ? value : Value();
}

}  // namespace plist
