// The language a page is shown in: the pane's own Chinese for a browser that prefers Chinese,
// English for one that prefers any other language. Chosen at each page load from the page's
// request for its texts (its Accept-Language); the page then sends its choice as the
// Accept-Language of its event stream, so a tab keeps one language however the browser's
// settings change meanwhile.
#pragma once

#include <string_view>

namespace settings {

enum class PageLanguage { Chinese, English };

// From an Accept-Language header: its most preferred language decides; none, or "*", keeps the
// page's own Chinese.
PageLanguage pageLanguageFromAcceptLanguage(std::string_view header);

// The page's <html lang> for a language.
std::string_view pageLanguageTag(PageLanguage language);

}  // namespace settings
