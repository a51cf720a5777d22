// Keeping the log below the size the user chose (`LogSizeLimit`, 2 MB when absent, never when 0
// or less). Checked at the start of every apply pass.
#pragma once

#include "plist_value.h"

// `config` is the configuration the pass has just read: one read serves both.
void checkLogSizeAndClearIfNeeded(const plist::Dictionary &config);
