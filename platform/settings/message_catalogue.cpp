/*
 * Parses a compiled gettext catalogue into a map of entries and a list of %s formats, then looks
 * page texts up in both. Parsing is all or nothing: one string outside the bytes fails the whole
 * catalogue. A lookup tries the exact entry first and the formats second, and a text of several
 * lines then goes through the same two steps line by line. Both sides of a format are cut at their
 * %s marks by one helper, so part i always sits between pieces i and i + 1.
 */
#include "message_catalogue.h"

#include <algorithm>
#include <cstdint>

#include "embedded_catalogues.h"

namespace settings {

namespace {

constexpr uint32_t kMoMagic = 0x950412de;
constexpr std::string_view kPart = "%s";

struct MoReader {
  std::string_view bytes;
  bool swapped = false;

  // Builds the value from its most significant byte down, which is at offset + 3 in a
  // little-endian file and at offset in a swapped one, whatever the host's own order. The bound is
  // tested by subtraction, because offset + 4 could wrap round for a huge offset.
  std::optional<uint32_t> word(size_t offset) const {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t b = static_cast<unsigned char>(bytes[offset + static_cast<size_t>(swapped ? i : 3 - i)]);
      v = (v << 8) | b;
    }
    return v;
  }
  // The string described by the (length, offset) pair at `descriptor`.
  std::optional<std::string_view> string(size_t descriptor) const {
    const auto length = word(descriptor), offset = word(descriptor + 4);
    // Both numbers come from the file, so each is checked before use. The view returned points
    // into `bytes` and lasts no longer than they do.
    if (!length || !offset || *offset > bytes.size() || bytes.size() - *offset < *length) return std::nullopt;
    return bytes.substr(*offset, *length);
  }
};

// The fixed texts of a format around its %s parts.
std::vector<std::string> literalsOf(std::string_view format) {
  std::vector<std::string> out;
  size_t from = 0;
  // "a%sb%s" gives "a", "b" and "": there is one piece more than there are marks, even for empty
  // ones, so the result is never empty and front() may be called on it.
  for (size_t at; (at = format.find(kPart, from)) != std::string_view::npos; from = at + kPart.size())
    out.emplace_back(format.substr(from, at - from));
  out.emplace_back(format.substr(from));
  return out;
}

// The parts that fill `literals` to make `text`, each as short as it can be; none when it
// does not fit. Parts are never empty: a format filled with nothing is not a filled text.
std::optional<std::vector<std::string_view>> partsOf(std::string_view text, const std::vector<std::string> &literals) {
  if (text.substr(0, literals.front().size()) != literals.front()) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t at = literals.front().size();
  for (size_t i = 1; i < literals.size(); ++i) {
    const std::string &next = literals[i];
    size_t end;
    if (i + 1 == literals.size()) {
      // The last literal is tied to the end of the text, not to its first occurrence. With the
      // literals "a", "-" and "", the text "a1-2-3" gives the parts "1" and "2-3".
      if (text.size() < at + next.size() || text.substr(text.size() - next.size()) != next) return std::nullopt;
      end = text.size() - next.size();
    } else {
      // Starting one past `at` leaves at least one byte for the part.
      end = text.find(next, at + 1);
      if (end == std::string_view::npos) return std::nullopt;
    }
    // Reached when the last literal begins right at `at`, which would make the final part empty.
    if (end <= at) return std::nullopt;
    parts.push_back(text.substr(at, end - at));
    at = end + next.size();
  }
  return parts;
}

}  // namespace

std::optional<MessageCatalogue> MessageCatalogue::fromMo(std::string_view bytes) {
  MoReader mo{bytes};
  const auto magic = mo.word(0);
  if (!magic) return std::nullopt;
  // The magic number read in the wrong order means the file has the other byte order; it must then
  // match when read again, and every later word is read swapped.
  if (*magic != kMoMagic) {
    mo.swapped = true;
    if (mo.word(0) != kMoMagic) return std::nullopt;
  }
  const auto count = mo.word(8), originals = mo.word(12), translations = mo.word(16);
  if (!count || !originals || !translations) return std::nullopt;
  MessageCatalogue catalogue;
  // The count is not trusted: one that is too large ends at the first descriptor outside the
  // bytes. The size_t factor keeps the product out of 32-bit arithmetic.
  for (uint32_t i = 0; i < *count; ++i) {
    const auto id = mo.string(*originals + size_t{8} * i), text = mo.string(*translations + size_t{8} * i);
    if (!id || !text) return std::nullopt;
    // The header, and plural or context entries, which the page does not use.
    if (id->empty() || id->find('\0') != std::string_view::npos || id->find('\x04') != std::string_view::npos) continue;
    // A translation is cut at its first NUL. Of repeated msgids the first is kept, since emplace
    // does not overwrite.
    catalogue.entries_.emplace(std::string(*id), std::string(text->substr(0, text->find('\0'))));
  }
  for (const auto &[id, text] : catalogue.entries_) {
    if (id.find(kPart) == std::string::npos) continue;
    std::vector<std::string> literals = literalsOf(id);
    // translateByFormat() indexes the translation's pieces by the msgid's parts, so a different
    // number of %s would read past the end. Such an entry is still found by its exact text.
    if (literalsOf(text).size() != literals.size()) continue;
    catalogue.formats_.push_back(Format{std::move(literals), text});
  }
  auto fixedText = [](const Format &f) {
    size_t n = 0;
    for (const auto &l : f.literals) n += l.size();
    return n;
  };
  // Fixed text is counted in bytes: "Port %s" (5) goes before "%s" (0), which fits any text that
  // is not empty. Equal formats stay in the map's msgid order.
  std::stable_sort(catalogue.formats_.begin(), catalogue.formats_.end(),
                   [&](const Format &a, const Format &b) { return fixedText(a) > fixedText(b); });
  return catalogue;
}

std::string MessageCatalogue::translateExactly(std::string_view text) const {
  auto it = entries_.find(text);
  return it != entries_.end() ? it->second : std::string(text);
}

std::optional<std::string> MessageCatalogue::translateByFormat(std::string_view text) const {
  for (const Format &format : formats_) {
    const auto parts = partsOf(text, format.literals);
    if (!parts) continue;
    const std::vector<std::string> into = literalsOf(format.translation);
    std::string out = into.front();
    // With "Open %s" translated as "Ouvrir %s", "Open Mail" gives the part "Mail", and the result
    // is "Ouvrir ", the entry for "Mail" or the word itself, then "". Parts are not matched
    // against formats again, so this does not recurse.
    for (size_t i = 0; i < parts->size(); ++i) out += translateExactly((*parts)[i]) + into[i + 1];
    return out;
  }
  return std::nullopt;
}

std::string MessageCatalogue::translate(std::string_view text) const {
  if (auto it = entries_.find(text); it != entries_.end()) return it->second;
  if (auto filled = translateByFormat(text)) return *filled;
  if (text.find('\n') == std::string_view::npos) return std::string(text);
  std::string out;
  size_t from = 0;
  // Every newline is copied, so a text ending in one has an empty last line here and keeps its
  // ending.
  for (;;) {
    const size_t end = text.find('\n', from);
    const std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (auto it = entries_.find(line); it != entries_.end()) {
      out += it->second;
    } else {
      out += translateByFormat(line).value_or(std::string(line));
    }
    if (end == std::string_view::npos) return out;
    out += '\n';
    from = end + 1;
  }
}

const MessageCatalogue &englishCatalogue() {
  // Built on the first call; C++ makes other threads wait for it. If no embedded file parses, the
  // empty catalogue returns every text unchanged.
  static const MessageCatalogue catalogue = [] {
    for (const auto &c : embeddedCatalogues())
      if (c.path == "/en.mo")
        if (auto parsed = MessageCatalogue::fromMo(c.bytes)) return *parsed;
    return MessageCatalogue{};
  }();
  return catalogue;
}

}  // namespace settings
