/*
 * Chooses between Chinese and English from an Accept-Language header. The header is cut at commas,
 * each item is split into a language range and a weight, and the primary subtag of the heaviest
 * range decides. An item with no range or an unreadable weight is passed over without affecting
 * the others.
 */
#include "page_language.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace settings {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // tolower() is undefined for negative values, which a plain char may hold, hence the casts.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The weight of one item's parameters (";q=0.8"): 1 without one, 0 for an unreadable one.
double weightOf(std::string_view parameters) {
  for (size_t from = 0; from < parameters.size();) {
    const size_t end = std::min(parameters.find(';', from), parameters.size());
    const std::string_view p = trimmed(parameters.substr(from, end - from));
    from = end + 1;
    if (p.size() < 2 || std::tolower(static_cast<unsigned char>(p[0])) != 'q' || p[1] != '=') continue;
    // strtod() needs a terminating NUL, which a view into the header does not have.
    const std::string value(p.substr(2));
    char *rest = nullptr;
    const double q = std::strtod(value.c_str(), &rest);
    // The whole value must be a number from 0 to 1, so "0.8x", "2" and "nan" all weigh 0.
    return rest && *rest == '\0' && !value.empty() && q >= 0 && q <= 1 ? q : 0;
  }
  return 1;
}

}  // namespace

PageLanguage pageLanguageFromAcceptLanguage(std::string_view header) {
  std::string_view best;
  // Starting at 0 with a strict comparison means a range of weight 0 is never chosen: "en;q=0"
  // alone leaves `best` empty and gives Chinese. In "en;q=0.8, zh-TW" the second item, at 1,
  // replaces the first.
  double bestWeight = 0;
  for (size_t from = 0; from <= header.size();) {
    const size_t end = std::min(header.find(',', from), header.size());
    const std::string_view item = header.substr(from, end - from);
    from = end + 1;
    const size_t semicolon = std::min(item.find(';'), item.size());
    const std::string_view range = trimmed(item.substr(0, semicolon));
    const double weight = semicolon < item.size() ? weightOf(item.substr(semicolon + 1)) : 1;
    // The first of equal weights is the one preferred.
    if (!range.empty() && weight > bestWeight) {
      best = range;
      bestWeight = weight;
    }
  }
  if (best.empty() || best == "*") return PageLanguage::Chinese;
  const std::string_view primary = best.substr(0, best.find('-'));
  return equalsIgnoringCase(primary, "zh") ? PageLanguage::Chinese : PageLanguage::English;
}

std::string_view pageLanguageTag(PageLanguage language) { return language == PageLanguage::English ? "en" : "zh-CN"; }

}  // namespace settings
