/*
 * Orders the picker's entries by name and narrows them to a search text. A comparison walks both
 * names in step, taking digits as one number where both names have them and a single character
 * otherwise, and turns to raw bytes when that walk finds no difference. Sorting builds on this
 * comparison; filtering keeps the order it is given.
 */
#include "app_picker_list.h"

#include <algorithm>

#include "text_case.h"
#include "utf8_text.h"

namespace vantrell::picker {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run at `at`: its end, and its significant digits (leading zeros dropped).
std::string_view digitRun(std::string_view text, size_t at, size_t &end) {
  end = at;
  while (end < text.size() && isDigit(text[end])) ++end;
  // Zeros alone leave an empty view, so "0" and "00" tie.
  size_t first = at;
  while (first < end && text[first] == '0') ++first;
  return text.substr(first, end - first);
}

int primaryCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t endA, endB;
      const std::string_view numberA = digitRun(a, i, endA);
      const std::string_view numberB = digitRun(b, j, endB);
      // With leading zeros gone, the longer run is the larger number: "10" beats "9" by length. No
      // integer is built, so a long run cannot overflow.
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size() ? -1 : 1;
      if (int order = numberA.compare(numberB)) return order < 0 ? -1 : 1;
      i = endA, j = endB;
      continue;
    }
    char32_t ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    // At least one byte is consumed even when decoding reports length 0, so the loop advances.
    const size_t lengthA = std::max<size_t>(1, text::decodeUtf8At(a, i, ca));
    const size_t lengthB = std::max<size_t>(1, text::decodeUtf8At(b, j, cb));
    if (ca != cb) {
      const std::string lowerA = text::unicodeLower(a.substr(i, lengthA));
      const std::string lowerB = text::unicodeLower(b.substr(j, lengthB));
      if (int order = lowerA.compare(lowerB)) return order < 0 ? -1 : 1;
    }
    i += lengthA, j += lengthB;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

// Gives 0 only for identical bytes: "App 07" and "App 7" tie in the walk, then the byte '0' puts
// the first ahead.
int standardCompare(std::string_view a, std::string_view b) {
  if (int order = primaryCompare(a, b)) return order;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void sortByName(std::vector<AppEntry> &entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AppEntry &a, const AppEntry &b) { return standardCompare(a.name, b.name) < 0; });
}

std::vector<AppEntry> filterEntries(const std::vector<AppEntry> &entries, std::string_view query) {
  if (query.empty()) return entries;
  const std::string needle = text::unicodeLower(query);
  std::vector<AppEntry> shown;
  for (const AppEntry &entry : entries) {
    if (text::unicodeLower(entry.name).find(needle) != std::string::npos ||
        text::unicodeLower(entry.englishName).find(needle) != std::string::npos ||
        text::unicodeLower(entry.id).find(needle) != std::string::npos) {
      shown.push_back(entry);
    }
  }
  return shown;
}

}  // namespace vantrell::picker
