// The page's events, turned into what the user did on the view model: tapping a row, flipping a
// switch, typing, searching, choosing an alert action, going back, picking or sharing a file.
// Only objects drawn in the latest frame can be reached. Main thread only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "screen_renderer.h"

namespace settings {

// Returns false for an event that is malformed or names nothing on screen (it is ignored).
bool applyPageEvent(const nlohmann::json &event, const ScreenRenderer &screen, double &tableWidth);

// A picked file for the picker `pickerId`; false when the picker is not on screen or refuses it.
bool applyUpload(uint64_t pickerId, const std::string &fileName, const std::string &bytes, const ScreenRenderer &screen);

}  // namespace settings
