// What the root list shows while the daemon is not running: a banner over the list saying that
// the live values below are the last it recorded, and those values in a dimmer grey.
#pragma once

#include <string>

#include "ui.h"

namespace vantrell::style {

inline constexpr const char *kDaemonStoppedText = "守护进程未运行：下方数值为最后一次记录";

// A tinted, rounded box with the text, inset like the sections below it.
ui::ViewPtr daemonStoppedBanner();
// Its height at the table's width: room for at least two lines, so that a translation of the
// page that wraps where the Chinese does not still fits.
double daemonStoppedBannerHeight(double tableWidth);

// The status lines of target rows: grey as usual, dimmer while they are only the last known.
ui::Color statusTextColor(bool lastKnown);

}  // namespace vantrell::style
