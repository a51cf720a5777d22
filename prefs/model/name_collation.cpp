#include "name_collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <climits>
#include <memory>

#include "text_case.h"

namespace vantrell::text {
namespace {

struct CollatorCloser {
  void operator()(UCollator *collator) const { ucol_close(collator); }
};

// Opened once; only const operations are used on it afterwards, which ICU allows from any thread.
const UCollator *chineseCollator() {
  static const std::unique_ptr<UCollator, CollatorCloser> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator *opened = ucol_open("zh", &status);
    if (U_FAILURE(status)) {
      if (opened != nullptr) ucol_close(opened);
      return std::unique_ptr<UCollator, CollatorCloser>();
    }
    // Secondary strength: letter case is ignored, accents still count.
    ucol_setStrength(opened, UCOL_SECONDARY);
    return std::unique_ptr<UCollator, CollatorCloser>(opened);
  }();
  return collator.get();
}

}  // namespace

std::string nameCollationKey(std::string_view name) {
  const UCollator *collator = chineseCollator();
  if (collator == nullptr || name.size() > INT32_MAX) return unicodeLower(name);
  // UTF-16 never takes more units than UTF-8 takes bytes (a bad byte becomes one unit).
  std::u16string utf16(name.size(), u'\0');
  int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &units, name.data(),
                       static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return unicodeLower(name);
  const int32_t keyLength = ucol_getSortKey(collator, utf16.data(), units, nullptr, 0);
  std::string key(static_cast<size_t>(keyLength), '\0');
  ucol_getSortKey(collator, utf16.data(), units, reinterpret_cast<uint8_t *>(key.data()), keyLength);
  return key;
}

}  // namespace vantrell::text
