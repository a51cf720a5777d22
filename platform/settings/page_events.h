// The page's events, turned into what the user did on the view model: tapping a row, flipping a
// switch, typing, searching, choosing an alert action, going back, picking or sharing a file.
// Events name objects by the handles of the latest frame, and only those can be reached; a tap
// on a row acts only while the cell still shows the row the user saw. Main thread only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "screen_renderer.h"

namespace settings {

// Returns false for an event that is malformed or names nothing on screen (it is ignored).
bool applyPageEvent(const nlohmann::json &event, const ScreenRenderer &screen, double &tableWidth);

// A picked file for the picker the page knows as `picker`; false when that picker is not on
// screen or refuses the file.
bool applyUpload(const std::string &picker, const std::string &fileName, const std::string &bytes, const ScreenRenderer &screen);

}  // namespace settings
