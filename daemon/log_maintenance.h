// Keeping the log below the size the user chose (`LogSizeLimit`, 2 MB when absent, never when 0
// or less), and keeping it the file its name names. Checked at every apply pass, check tick and
// patrol tick, on `debounceQueue`.
#pragma once

#include "plist_value.h"

// `config` is the configuration the pass or patrol tick has just read: one read serves both.
void checkLogSizeAndClearIfNeeded(const plist::Dictionary &config);

// The same check at a check tick, which has no configuration at hand: it reads the configuration
// only when the log has grown past the limit the last check read (a limit lowered in between is
// then seen at the next pass or patrol tick), so that frequent ticks stay cheap.
void checkLogSizeAndClearIfNeeded();
