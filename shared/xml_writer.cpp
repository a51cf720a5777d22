// The XML form as libplist and the devices lay it out: a tab per level, base64 data on lines of
// its own.
#include <variant>

#include "plist_forms.h"
#include "plist_text_forms.h"

namespace plist {
namespace {

constexpr size_t kBase64LineLength = 60;

// Text content with &, < and > escaped, and with control characters (CR included, which XML
// would otherwise read back as LF) as character references. False for a zero character, which
// XML cannot carry at all.
bool appendEscaped(std::string &out, const std::string &text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t':
      case '\n': out.push_back(c); break;
      default:
        if (c == '\0') return false;
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "&#" + std::to_string(int(c)) + ";";
        } else {
          out.push_back(c);
        }
    }
  }
  return true;
}

bool hasContent(const Array &array) {
  for (const Value &item : array)
    if (!item.isNone()) return true;
  return false;
}

bool hasContent(const Dictionary &dict) {
  for (const auto &entry : dict)
    if (!entry.second.isNone()) return true;
  return false;
}

// Writes one value at `indent` tabs; false when it cannot be written (see xmlFromValue).
struct ElementWriter {
  std::string &out;
  int indent;
  int depthLeft;

  static bool write(std::string &out, const Value &value, int indent, int depthLeft) {
    return depthLeft >= 1 && std::visit(ElementWriter{out, indent, depthLeft}, value.storage());
  }

  bool operator()(std::monostate) const { return false; }
  bool operator()(bool b) const { return line(b ? "<true/>" : "<false/>"); }
  bool operator()(int64_t v) const { return element("integer", std::to_string(v)); }
  bool operator()(uint64_t v) const { return element("integer", std::to_string(v)); }
  bool operator()(double d) const { return element("real", textFromReal(d)); }
  bool operator()(const Date &d) const {
    const auto text = textFromDate(d);
    return text && element("date", *text);
  }
  bool operator()(const std::string &s) const { return escapedElement("string", s); }
  bool operator()(const Data &d) const {
    const std::string text = base64FromBytes(d.bytes);
    line("<data>");
    for (size_t at = 0; at < text.size(); at += kBase64LineLength) {
      tabs();
      out.append(text, at, kBase64LineLength);
      out.push_back('\n');
    }
    return line("</data>");
  }
  // As libplist writes it, and as the XML reader takes it back: a dictionary, so a level deeper.
  bool operator()(const Uid &uid) const {
    if (depthLeft < 2) return false;
    line("<dict>");
    const ElementWriter inner{out, indent + 1, depthLeft - 1};
    inner.element("key", kUidKey);
    inner.element("integer", std::to_string(uid.value));
    return line("</dict>");
  }
  bool operator()(const Array &array) const {
    if (!hasContent(array)) return line("<array/>");
    line("<array>");
    for (const Value &item : array)
      if (!item.isNone() && !write(out, item, indent + 1, depthLeft - 1)) return false;
    return line("</array>");
  }
  bool operator()(const Dictionary &dict) const {
    if (!hasContent(dict)) return line("<dict/>");
    line("<dict>");
    const ElementWriter inner{out, indent + 1, depthLeft - 1};
    for (const auto &[key, item] : dict) {
      if (item.isNone()) continue;
      if (!inner.escapedElement("key", key) || !write(out, item, indent + 1, depthLeft - 1)) return false;
    }
    return line("</dict>");
  }

  void tabs() const { out.append(size_t(indent), '\t'); }
  bool line(const char *text) const {
    tabs();
    out += text;
    out.push_back('\n');
    return true;
  }
  void open(const char *name) const {
    tabs();
    out += '<';
    out += name;
    out += '>';
  }
  void close(const char *name) const {
    out += "</";
    out += name;
    out += ">\n";
  }
  bool element(const char *name, const std::string &text) const {
    open(name);
    out += text;
    close(name);
    return true;
  }
  bool escapedElement(const char *name, const std::string &text) const {
    open(name);
    if (!appendEscaped(out, text)) return false;
    close(name);
    return true;
  }
};

}  // namespace

std::string xmlFromValue(const Value &value, int maxDepth) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  if (!ElementWriter::write(out, value, 0, maxDepth)) return std::string();
  return out + "</plist>\n";
}

}  // namespace plist
