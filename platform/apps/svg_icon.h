// An SVG icon drawn into a square PNG with librsvg and cairo. The document is parsed with
// librsvg's default limits (no RSVG_HANDLE_FLAG_UNLIMITED) and without a base file, so it can
// load nothing from outside itself: no other file, no URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace apps {

// PNG bytes of `pixels` x `pixels`, the document fitted in and centred; none when it is not an
// SVG librsvg can draw.
std::optional<std::string> svgIconPNG(std::string_view svg, int pixels);

}  // namespace apps
